// Opens the block buffers over an arbitrary 153600-byte region, as the
// appender does over a cache file left by an earlier run, and flushes it:
// whatever the region held, the buffer must stay inside it, and a line
// written after the flush must come back from the next block unchanged.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/autobuffer.h"
#include "log/src/log_base_buffer.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "test/fuzz/fuzz_check.h"
#include "test/fuzz/fuzz_input.h"
#include "tools/vexa/vexa_decoder.h"

namespace {
constexpr size_t kRegionSize = 153600;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const bool zstd = in.Bool();
  const bool compress = in.Bool();
  const int level = static_cast<int>(in.Range(1, 9));
  // The region: the input from a chosen offset, zeros elsewhere.
  const size_t offset = in.Range(0, 512);
  const std::string content = in.Rest();
  std::unique_ptr<char[]> region(new char[kRegionSize]);
  memset(region.get(), 0, kRegionSize);
  memcpy(region.get() + offset, content.data(), std::min(content.size(), kRegionSize - offset));

  std::unique_ptr<LogBaseBuffer> buffer;
  if (zstd) {
    buffer.reset(new LogZstdBuffer(region.get(), kRegionSize, compress, "", level));
  } else {
    buffer.reset(new LogZlibBuffer(region.get(), kRegionSize, compress, ""));
  }
  FUZZ_CHECK(buffer->Data().Length() <= kRegionSize);

  AutoBuffer left_over(128);
  buffer->Flush(left_over);
  FUZZ_CHECK(left_over.Length() <= kRegionSize);
  FUZZ_CHECK(buffer->Data().Length() == 0);

  static const char kLine[] = "a line after the take-over\n";
  FUZZ_CHECK(buffer->Write(kLine, sizeof(kLine) - 1));
  AutoBuffer block(128);
  buffer->Flush(block);
  if (!compress) {
    // Stored as it came, between header and tail.
    FUZZ_CHECK(block.Length() == 73 + sizeof(kLine) - 1 + 1);
    FUZZ_CHECK(memcmp(block.Ptr(73), kLine, sizeof(kLine) - 1) == 0);
    return 0;
  }
  VexaDecodeResult result = VexaDecoder().Decode(block.Ptr(), block.Length());
  FUZZ_CHECK(result.ok());
  FUZZ_CHECK(result.Text() == kLine);
  return 0;
}
