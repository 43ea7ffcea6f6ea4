#include "tools/vexa/vexa_payload.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace vexa {
namespace {

// Decrypted pieces are this long (a whole number of groups).
constexpr size_t kPiece = 64 * 1024;
// zlib counts in 32 bits: an unencrypted payload is handed over in pieces.
constexpr size_t kLargestPiece = size_t{1} << 30;
// The writer's frames have a 64 KiB window; one that asks for more than
// this is refused rather than given the memory.
constexpr int kZstdWindowLogMax = 23;

uint32_t Le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // The library runs on little-endian machines only.
}

void PutLe32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The payload as plain pieces: straight from the input, or decrypted into
// buffer a piece at a time.
class Pieces {
 public:
  Pieces(const uint8_t* payload, size_t size, const uint32_t* words, uint8_t* buffer)
      : payload_(payload), size_(size), words_(words), buffer_(buffer) {}

  bool done() const { return pos_ == size_; }

  void Next(const uint8_t** data, size_t* size) {
    const size_t n = std::min(size_ - pos_, words_ == nullptr ? kLargestPiece : kPiece);
    if (words_ == nullptr) {
      *data = payload_ + pos_;
    } else {
      std::memcpy(buffer_, payload_ + pos_, n);
      TeaDecryptGroups(buffer_, n, words_);
      *data = buffer_;
    }
    *size = n;
    pos_ += n;
  }

 private:
  const uint8_t* payload_;
  size_t size_;
  const uint32_t* words_;
  uint8_t* buffer_;
  size_t pos_ = 0;
};

// Room for the next output: the text's own, or one byte past its cap, which
// must stay unused.
struct Out {
  char* at = nullptr;
  size_t room = 0;
  bool past_cap = false;
};

bool NextRoom(BlockText* text, char* spill, Out* out, std::string* error) {
  out->past_cap = !text->Room(&out->at, &out->room);
  if (out->past_cap) {
    if (text->out_of_memory()) {
      *error = "out of memory for the text";
      return false;
    }
    out->at = spill;
    out->room = 1;
  }
  return true;
}

bool Produced(BlockText* text, const Out& out, size_t n, std::string* error) {
  if (!out.past_cap) {
    text->Commit(n);
  } else if (n > 0) {
    *error = "text longer than " + std::to_string(text->size() >> 20) + " MiB";
    return false;
  }
  return true;
}

// One group, 16 cycles: the sum starts at 16 * delta and steps back.
inline void TeaDecrypt(uint8_t* group, const uint32_t* k) {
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

void TeaKeyWords(const uint8_t secret[16], uint32_t words[4]) {
  for (int i = 0; i < 4; ++i) words[i] = Le32(secret + 4 * i);
}

void TeaDecryptGroups(uint8_t* data, size_t size, const uint32_t words[4]) {
  const uint32_t delta = 0x9E3779B9u;
  const uint32_t k0 = words[0], k1 = words[1], k2 = words[2], k3 = words[3];
  size_t i = 0;
  // Four groups side by side: each group's cycles depend on each other, the
  // groups do not, so the processor overlaps them.
  for (; i + 32 <= size; i += 32) {
    uint32_t y[4], z[4];
    for (int g = 0; g < 4; ++g) {
      y[g] = Le32(data + i + 8 * g);
      z[g] = Le32(data + i + 8 * g + 4);
    }
    uint32_t sum = delta * 16;
    for (int round = 0; round < 16; ++round) {
      for (int g = 0; g < 4; ++g) z[g] -= ((y[g] << 4) + k2) ^ (y[g] + sum) ^ ((y[g] >> 5) + k3);
      for (int g = 0; g < 4; ++g) y[g] -= ((z[g] << 4) + k0) ^ (z[g] + sum) ^ ((z[g] >> 5) + k1);
      sum -= delta;
    }
    for (int g = 0; g < 4; ++g) {
      PutLe32(data + i + 8 * g, y[g]);
      PutLe32(data + i + 8 * g + 4, z[g]);
    }
  }
  for (; i + 8 <= size; i += 8) TeaDecrypt(data + i, words);
}

struct PayloadDecoder::Streams {
  ~Streams() {
    if (inflate_ready) inflateEnd(&zs);
    ZSTD_freeDCtx(dctx);
  }

  bool Inflate(Pieces* in, BlockText* text, size_t* consumed, std::string* error);
  bool Zstd(Pieces* in, BlockText* text, size_t* consumed, std::string* error);

  z_stream zs{};
  bool inflate_ready = false;
  ZSTD_DCtx* dctx = nullptr;
  uint8_t piece[kPiece];
};

bool PayloadDecoder::Streams::Inflate(Pieces* in, BlockText* text, size_t* consumed,
                                      std::string* error) {
  if (inflate_ready) {
    inflateReset(&zs);
  } else if (inflateInit2(&zs, -15) == Z_OK) {
    inflate_ready = true;
  } else {
    *error = "out of memory for inflate";
    return false;
  }
  zs.avail_in = 0;
  char spill;
  for (;;) {
    if (zs.avail_in == 0 && !in->done()) {
      const uint8_t* data;
      size_t size;
      in->Next(&data, &size);
      zs.next_in = const_cast<Bytef*>(data);
      zs.avail_in = static_cast<uInt>(size);
    }
    Out out;
    if (!NextRoom(text, &spill, &out, error)) return false;
    zs.next_out = reinterpret_cast<Bytef*>(out.at);
    zs.avail_out = static_cast<uInt>(out.room);
    const int rc = inflate(&zs, Z_SYNC_FLUSH);
    *consumed = zs.total_in;
    if (!Produced(text, out, out.room - zs.avail_out, error)) return false;
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0 && in->done()) return true;
      *error = "bytes behind the end of the deflate stream";
      return false;
    }
    if (rc == Z_MEM_ERROR) {
      *error = "out of memory for inflate";
      return false;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      *error = std::string("inflate: ") + (zs.msg ? zs.msg : "error");
      return false;
    }
    // Done when the input is used up and inflate had room left over.
    if (zs.avail_in == 0 && in->done() && zs.avail_out != 0) return true;
    if (rc == Z_BUF_ERROR && zs.avail_in != 0 && zs.avail_out != 0) {
      *error = "inflate: no progress";
      return false;
    }
  }
}

bool PayloadDecoder::Streams::Zstd(Pieces* in, BlockText* text, size_t* consumed,
                                   std::string* error) {
  if (dctx == nullptr) {
    dctx = ZSTD_createDCtx();
    if (dctx == nullptr) {
      *error = "out of memory for zstd";
      return false;
    }
    ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax, kZstdWindowLogMax);
  }
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
  ZSTD_inBuffer input = {nullptr, 0, 0};
  size_t before = 0;  // Payload bytes in the pieces before this one.
  char spill;
  for (;;) {
    if (input.pos == input.size && !in->done()) {
      before += input.size;
      const uint8_t* data;
      size_t size;
      in->Next(&data, &size);
      input = {data, size, 0};
    }
    Out out;
    if (!NextRoom(text, &spill, &out, error)) return false;
    ZSTD_outBuffer output = {out.at, out.room, 0};
    const size_t rc = ZSTD_decompressStream(dctx, &output, &input);
    *consumed = before + input.pos;
    if (ZSTD_isError(rc)) {
      *error = std::string("zstd: ") + ZSTD_getErrorName(rc);
      return false;
    }
    if (!Produced(text, out, output.pos, error)) return false;
    if (rc == 0) {
      if (input.pos == input.size && in->done()) return true;
      *error = "bytes behind the end of the zstd frame";
      return false;
    }
    // Done when the input is used up and the decoder holds nothing more for it.
    if (input.pos == input.size && in->done() && output.pos < output.size) return true;
  }
}

PayloadDecoder::PayloadDecoder() : streams_(new Streams) {}
PayloadDecoder::~PayloadDecoder() = default;

bool PayloadDecoder::Decode(Compressor compressor, const uint8_t* payload, size_t size,
                            const uint32_t* tea_words, BlockText* text, size_t* consumed,
                            std::string* error) {
  *consumed = 0;
  Pieces in(payload, size, tea_words, streams_->piece);
  return compressor == Compressor::kZstd ? streams_->Zstd(&in, text, consumed, error)
                                         : streams_->Inflate(&in, text, consumed, error);
}

}  // namespace vexa
