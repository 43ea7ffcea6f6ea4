#include "support/block_fixture.h"

#include <memory>

#include "comm/autobuffer.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"

namespace vantrel_test {
namespace {

constexpr size_t kRegion = 153600;

std::string Bytes(const AutoBuffer& out) {
  return std::string(static_cast<const char*>(out.Ptr()), out.Length());
}

}  // namespace

std::string AsyncBlock(BlockKind kind, const std::vector<std::string>& lines,
                       const std::string& pubkey) {
  std::vector<char> region(kRegion, 0);
  std::unique_ptr<LogBaseBuffer> buffer;
  if (kind == BlockKind::kZstd) {
    buffer = std::make_unique<LogZstdBuffer>(region.data(), region.size(), true, pubkey.c_str(), 3);
  } else {
    buffer = std::make_unique<LogZlibBuffer>(region.data(), region.size(), true, pubkey.c_str());
  }
  for (const std::string& line : lines) buffer->Write(line.data(), line.size());
  AutoBuffer out(128);
  buffer->Flush(out);
  std::string block = Bytes(out);
  if (block.size() > 2) {
    block[1] = 1;  // Sequence 1.
    block[2] = 0;
  }
  SetBlockHours(&block, kFixtureHour);
  return block;
}

std::string PlainBlock(const std::string& text) {
  std::vector<char> region(kRegion, 0);
  LogZlibBuffer buffer(region.data(), region.size(), true, "");
  AutoBuffer out(128);
  buffer.Write(text.data(), text.size(), out);
  std::string block = Bytes(out);
  SetBlockHours(&block, kFixtureHour);
  return block;
}

void SetBlockHours(std::string* block, uint8_t hour) {
  if (block->size() < 5) return;
  (*block)[3] = static_cast<char>(hour);
  (*block)[4] = static_cast<char>(hour);
}

}  // namespace vantrel_test
