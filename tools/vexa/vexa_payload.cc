#include "tools/vexa/vexa_payload.h"

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <memory>

namespace vexa {
namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One group, 16 cycles: the sum starts at 16 * delta and steps back.
void TeaDecrypt(uint8_t* group, const uint32_t* k) {
  const uint32_t delta = 0x9E3779B9u;
  uint32_t y = Le32(group), z = Le32(group + 4);
  uint32_t sum = delta * 16;
  for (int i = 0; i < 16; ++i) {
    z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    sum -= delta;
  }
  PutLe32(group, y);
  PutLe32(group + 4, z);
}

}  // namespace

void TeaDecryptGroups(uint8_t* data, size_t size, const uint8_t key[16]) {
  uint32_t words[4];
  for (int i = 0; i < 4; ++i) words[i] = Le32(key + 4 * i);
  for (size_t i = 0; i + 8 <= size; i += 8) TeaDecrypt(data + i, words);
}

bool InflateUnfinished(const std::vector<uint8_t>& in, size_t max_text, std::string* out,
                       std::string* error) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  if (inflateInit2(&zs, -15) != Z_OK) {
    *error = "inflateInit2 failed";
    return false;
  }
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  char chunk[16384];
  bool ok = true;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof(chunk);
    int rc = inflate(&zs, Z_SYNC_FLUSH);
    out->append(chunk, sizeof(chunk) - zs.avail_out);
    if (out->size() > max_text) {
      *error = "inflated text too long";
      ok = false;
      break;
    }
    if (rc == Z_STREAM_END) {
      if (zs.avail_in > 0) {
        *error = "bytes behind the end of the deflate stream";
        ok = false;
      }
      break;
    }
    if (rc == Z_BUF_ERROR) break;  // No progress: the input ends inside the stream.
    if (rc != Z_OK) {
      *error = std::string("inflate: ") + (zs.msg ? zs.msg : "error");
      ok = false;
      break;
    }
    if (zs.avail_in == 0 && zs.avail_out != 0) break;
  }
  inflateEnd(&zs);
  return ok;
}

bool ZstdUnfinished(const std::vector<uint8_t>& in, size_t max_text, std::string* out,
                    std::string* error) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  ZSTD_inBuffer input = {in.data(), in.size(), 0};
  char chunk[16384];
  for (;;) {
    ZSTD_outBuffer output = {chunk, sizeof(chunk), 0};
    size_t rc = ZSTD_decompressStream(dctx.get(), &output, &input);
    if (ZSTD_isError(rc)) {
      *error = std::string("zstd: ") + ZSTD_getErrorName(rc);
      return false;
    }
    out->append(chunk, output.pos);
    if (out->size() > max_text) {
      *error = "zstd text too long";
      return false;
    }
    if (rc == 0 && input.pos < input.size) {
      *error = "bytes behind the end of the zstd frame";
      return false;
    }
    // Done when the input is used up and the decoder holds nothing more for it.
    if (input.pos == input.size && output.pos < output.size) return true;
  }
}

}  // namespace vexa
