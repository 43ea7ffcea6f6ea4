/*
 * Builds log blocks in two ways. Ordinary ones run text through the library's zlib or zstd buffer
 * over a local region, then get header bytes overwritten with fixed values. Bombs are compressed
 * here directly and wrapped in a hand-made header, so the size of that region does not limit them.
 */
#include "support/block_fixture.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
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

std::string BombPayload(bool zstd, size_t size) {
  const std::string chunk(1 << 20, 'x');
  std::string out;
  std::vector<char> room(1 << 20);
  if (zstd) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // Each round feeds at most 1 MiB, so 2.5 MiB goes in as 1, 1 and 0.5 MiB and one chunk serves
    // any size.
    for (size_t done = 0; done < size; done += chunk.size()) {
      ZSTD_inBuffer in = {chunk.data(), std::min(chunk.size(), size - done), 0};
      size_t left;
      do {
        ZSTD_outBuffer o = {room.data(), room.size(), 0};
        // A flush returns how much is still held inside the compressor, so the loop repeats with
        // an emptied room until that is 0 or an error code.
        left = ZSTD_compressStream2(cctx, &o, &in, ZSTD_e_flush);
        out.append(room.data(), o.pos);
      } while (left != 0 && !ZSTD_isError(left));
    }
    ZSTD_freeCCtx(cctx);
    return out;
  }
  z_stream zs{};
  // Negative window bits give a raw deflate stream, without zlib header or checksum.
  deflateInit2(&zs, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  for (size_t done = 0; done < size; done += chunk.size()) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    zs.avail_in = static_cast<uInt>(std::min(chunk.size(), size - done));
    do {
      zs.next_out = reinterpret_cast<Bytef*>(room.data());
      zs.avail_out = static_cast<uInt>(room.size());
      // If this leaves avail_out at 0, output may still be pending, so the same flush is repeated
      // with fresh room.
      deflate(&zs, Z_SYNC_FLUSH);
      out.append(room.data(), room.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  return out;
}

std::string RawBlock(bool zstd, const std::string& payload) {
  std::string block(73, '\0');
  block[0] = zstd ? 13 : 9;
  block[1] = 1;
  block[3] = block[4] = static_cast<char>(kFixtureHour);
  // The payload length goes in little-endian: 300 gives the bytes 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i) block[5 + i] = static_cast<char>(payload.size() >> (8 * i));
  return block + payload + std::string(1, '\0');
}

}  // namespace

std::string AsyncBlock(BlockKind kind, const std::vector<std::string>& lines,
                       const std::string& pubkey) {
  // Declared before the buffer that is given its memory, so that it is destroyed after it.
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

std::string BombBlock(BlockKind kind, size_t size) {
  const bool zstd = kind == BlockKind::kZstd;
  return RawBlock(zstd, BombPayload(zstd, size));
}

void SetBlockHours(std::string* block, uint8_t hour) {
  // A block too short for both hour bytes, such as an empty one, is left as it is.
  if (block->size() < 5) return;
  (*block)[3] = static_cast<char>(hour);
  (*block)[4] = static_cast<char>(hour);
}

}  // namespace vantrel_test
