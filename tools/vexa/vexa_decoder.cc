#include "tools/vexa/vexa_decoder.h"

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "tools/vexa/openssl_ecdh.h"

namespace {

constexpr size_t kHeader = 73;
constexpr size_t kTail = 1;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// TEA decryption of one group, 16 cycles (sum starts at 16 * delta).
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

// A raw deflate stream that may end without its final block.
bool Inflate(const std::vector<uint8_t>& in, std::string* out, std::string* error) {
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
    if (out->size() > VexaDecoder::kMaxBlockText) {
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

// A zstd frame that may end without its last block.
bool ZstdDecompress(const std::vector<uint8_t>& in, std::string* out, std::string* error) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  ZSTD_inBuffer input = {in.data(), in.size(), 0};
  char chunk[16384];
  while (input.pos < input.size) {
    ZSTD_outBuffer output = {chunk, sizeof(chunk), 0};
    size_t rc = ZSTD_decompressStream(dctx.get(), &output, &input);
    if (ZSTD_isError(rc)) {
      *error = std::string("zstd: ") + ZSTD_getErrorName(rc);
      return false;
    }
    out->append(chunk, output.pos);
    if (out->size() > VexaDecoder::kMaxBlockText) {
      *error = "zstd text too long";
      return false;
    }
    if (rc == 0 && input.pos < input.size) {
      *error = "bytes behind the end of the zstd frame";
      return false;
    }
  }
  // Drain what the decoder still holds for the input it has seen.
  for (;;) {
    ZSTD_outBuffer output = {chunk, sizeof(chunk), 0};
    size_t rc = ZSTD_decompressStream(dctx.get(), &output, &input);
    if (ZSTD_isError(rc)) {
      *error = std::string("zstd: ") + ZSTD_getErrorName(rc);
      return false;
    }
    out->append(chunk, output.pos);
    if (output.pos < output.size) break;
  }
  return true;
}

}  // namespace

std::string VexaDecodeResult::Text() const {
  std::string text;
  for (const VexaBlock& b : blocks) text += b.text;
  return text;
}

VexaDecoder::VexaDecoder(std::vector<uint8_t> server_private_key)
    : server_private_key_(std::move(server_private_key)) {}

VexaDecodeResult VexaDecoder::DecodeFile(const std::string& path) const {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    VexaDecodeResult result;
    result.error = "cannot open " + path;
    return result;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return Decode(bytes.data(), bytes.size());
}

VexaDecodeResult VexaDecoder::Decode(const void* data, size_t size) const {
  VexaDecodeResult result;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t offset = 0;
  while (offset < size) {
    VexaBlock block;
    size_t used = 0;
    std::string error;
    if (!DecodeBlock(p + offset, size - offset, &block, &used, &error)) {
      result.error = "block at offset " + std::to_string(offset) + ": " + error;
      break;
    }
    result.blocks.push_back(std::move(block));
    offset += used;
  }
  return result;
}

bool VexaDecoder::DecodeBlock(const uint8_t* b, size_t available, VexaBlock* out, size_t* used,
                              std::string* error) const {
  if (available < kHeader) {
    *error = "truncated header";
    return false;
  }
  out->magic = b[0];
  if (out->magic < 6 || out->magic > 13) {
    *error = "bad magic " + std::to_string(out->magic);
    return false;
  }
  out->seq = static_cast<uint16_t>(b[1] | b[2] << 8);
  out->begin_hour = b[3];
  out->end_hour = b[4];
  out->length = Le32(b + 5);
  out->client_pubkey.assign(b + 9, b + kHeader);
  if (out->begin_hour > 23 || out->end_hour > 23) {
    *error = "bad hour";
    return false;
  }
  if (available < kHeader + kTail || out->length > available - kHeader - kTail) {
    *error = "payload of " + std::to_string(out->length) + " bytes runs past the input";
    return false;
  }
  if (b[kHeader + out->length] != 0) {
    *error = "tail byte is not 0";
    return false;
  }
  *used = kHeader + out->length + kTail;

  switch (out->magic) {
    case 7: case 12: out->encrypted = true; out->compressed = true; break;
    case 9: case 13: out->compressed = true; break;
    default: break;  // 6, 8, 10, 11: plain text.
  }
  std::vector<uint8_t> payload(b + kHeader, b + kHeader + out->length);
  if (out->encrypted && !Decrypt(*out, &payload, error)) return false;
  if (!out->compressed) {
    out->text.assign(payload.begin(), payload.end());
    return true;
  }
  bool zstd = out->magic == 12 || out->magic == 13;
  return zstd ? ZstdDecompress(payload, &out->text, error) : Inflate(payload, &out->text, error);
}

bool VexaDecoder::Decrypt(const VexaBlock& block, std::vector<uint8_t>* payload,
                          std::string* error) const {
  if (server_private_key_.empty()) {
    *error = "encrypted block but no server key";
    return false;
  }
  std::vector<uint8_t> secret;
  if (!OpenSslSharedX(server_private_key_, block.client_pubkey.data(), &secret)) {
    *error = "client public key is not a curve point";
    return false;
  }
  uint32_t key[4];
  for (int i = 0; i < 4; ++i) key[i] = Le32(secret.data() + 4 * i);
  for (size_t i = 0; i + 8 <= payload->size(); i += 8) TeaDecrypt(payload->data() + i, key);
  return true;
}
