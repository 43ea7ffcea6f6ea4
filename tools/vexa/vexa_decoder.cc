#include "tools/vexa/vexa_decoder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "tools/vexa/openssl_ecdh.h"
#include "tools/vexa/vexa_payload.h"

namespace {

constexpr size_t kHeader = 73;
constexpr size_t kTail = 1;
constexpr size_t kKeyOffset = 9;
constexpr size_t kKeySize = 64;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool IsMagic(uint8_t b) { return b >= 6 && b <= 13; }

enum class Frame { kOk, kShortHeader, kBadMagic, kBadHour, kTooLong, kBadTail };

// Whether a block frames at offset: a valid header, a length that fits in
// the input and a 0 tail byte where the length says.
Frame FrameAt(const uint8_t* in, size_t size, size_t offset) {
  const size_t available = size - offset;
  if (available < kHeader) return Frame::kShortHeader;
  const uint8_t* b = in + offset;
  if (!IsMagic(b[0])) return Frame::kBadMagic;
  if (b[3] > 23 || b[4] > 23) return Frame::kBadHour;
  const uint32_t length = Le32(b + 5);
  if (available < kHeader + kTail || length > available - kHeader - kTail) return Frame::kTooLong;
  return b[kHeader + length] == 0 ? Frame::kOk : Frame::kBadTail;
}

std::string FrameText(Frame frame, const uint8_t* b) {
  switch (frame) {
    case Frame::kShortHeader: return "truncated header";
    case Frame::kBadMagic: return "bad magic " + std::to_string(b[0]);
    case Frame::kBadHour: return "bad hour";
    case Frame::kTooLong:
      return "payload of " + std::to_string(Le32(b + 5)) + " bytes runs past the input";
    case Frame::kBadTail: return "tail byte is not 0";
    case Frame::kOk: break;
  }
  return std::string();
}

size_t BlockEnd(const uint8_t* in, size_t offset) {
  return offset + kHeader + Le32(in + offset + 5) + kTail;
}

// Where reading may resume after damage: a block of non-zero length frames
// there. Empty blocks are left out: the writer never makes one, and a few
// bytes into a header whose client key is zero the bytes look like one.
bool IsResyncPoint(const uint8_t* in, size_t size, size_t offset) {
  return IsMagic(in[offset]) && FrameAt(in, size, offset) == Frame::kOk &&
         Le32(in + offset + 5) != 0;
}

// Whether what starts at offset looks like the start of a header, whole or
// torn by the end of the input, or the input ends there.
bool HeaderStartsAt(const uint8_t* in, size_t size, size_t offset) {
  if (offset == size) return true;
  const size_t available = size - offset;
  const uint8_t* b = in + offset;
  return IsMagic(b[0]) && (available < 4 || b[3] <= 23) && (available < 5 || b[4] <= 23);
}

class CollectSink : public VexaSink {
 public:
  explicit CollectSink(VexaDecodeResult* result) : result_(result) {}
  void Block(const VexaBlock& block, const BlockText& text) override {
    result_->blocks.push_back(block);
    result_->blocks.back().text = text.ToString();
  }
  void Damage(const VexaDamage& damage) override { result_->damage.push_back(damage); }

 private:
  VexaDecodeResult* result_;
};

}  // namespace

// One pass over an input, left to right, each block and damaged range handed
// on as soon as it is decided. Work that ends in damage (a payload that fails
// to decode, a decoded block that a later block proves torn) is counted: a
// hostile input may make it large, so past a few times the input's size the
// reader stops looking inside blocks it has decoded and skips compressed
// blocks whose payload starts in bytes a failed stream already took. Honest files, even
// badly damaged ones, stay far below that, and the time stays linear.
class VexaScan {
 public:
  VexaScan(const VexaDecoder& decoder, const uint8_t* in, size_t size, VexaSink* sink)
      : decoder_(decoder),
        in_(in),
        size_(size),
        sink_(sink),
        spare_work_(4 * size + (16u << 20)),
        text_(VexaDecoder::kMaxBlockText) {}

  VexaKeyUse Run();

 private:
  struct AgreedKey {
    uint8_t client[kKeySize];
    uint32_t words[4];
    bool ok;
  };

  // Decodes and hands on the block that frames at offset; false with the
  // reason otherwise.
  bool TakeBlock(size_t offset, std::string* why);
  bool DecodePayload(const uint8_t* block, std::string* why, size_t* consumed);
  // The TEA key of a client key, agreed once per key seen lately.
  const uint32_t* TeaKey(const uint8_t* client, std::string* why);
  // A block of non-zero length that starts in (begin, end), ends past end
  // and is followed by a header or the end of the input; 0 when none is.
  size_t BlockReachingPast(size_t begin, size_t end) const;
  // The first resync point at or after from, or the input's size.
  size_t NextResyncPoint(size_t from) const;
  void Spend(size_t work) { spare_work_ -= std::min(spare_work_, work); }

  const VexaDecoder& decoder_;
  const uint8_t* in_;
  size_t size_;
  VexaSink* sink_;
  size_t spare_work_;
  size_t failed_reach_ = 0;  // The furthest byte a failed stream took.
  VexaKeyUse key_use_;
  BlockText text_;
  vexa::PayloadDecoder payload_;
  std::unique_ptr<Secp256k1Agreement> agreement_;
  AgreedKey agreed_[8];
  size_t agreed_count_ = 0;
};

VexaKeyUse VexaScan::Run() {
  size_t offset = 0;
  while (offset < size_) {
    std::string why;
    const Frame frame = FrameAt(in_, size_, offset);
    if (frame == Frame::kOk && TakeBlock(offset, &why)) {
      offset = BlockEnd(in_, offset);
      continue;
    }
    if (frame != Frame::kOk) why = FrameText(frame, in_ + offset);
    // Resume past the failed byte, not behind the failed block's claimed
    // length, which a torn or garbage header makes up.
    const size_t next = NextResyncPoint(offset + 1);
    sink_->Damage(VexaDamage{offset, next - 1, std::move(why)});
    offset = next;
  }
  return key_use_;
}

bool VexaScan::TakeBlock(size_t offset, std::string* why) {
  const uint8_t* b = in_ + offset;
  const size_t end = BlockEnd(in_, offset);
  const bool compressed = b[0] == 7 || b[0] == 9 || b[0] == 12 || b[0] == 13;
  if (compressed && spare_work_ == 0 && offset + kHeader < failed_reach_) {
    *why = "not decoded: its payload lies in bytes a damaged stream before it took";
    return false;
  }
  size_t consumed = 0;
  if (!DecodePayload(b, why, &consumed)) {
    failed_reach_ = std::max(failed_reach_, offset + kHeader + consumed);
    Spend(consumed + text_.size());
    return false;
  }
  // A block that is followed by another, or ends the input, is what the
  // writer left; any other one may be torn, its length reaching over blocks
  // written after it.
  const bool followed = end == size_ || IsResyncPoint(in_, size_, end);
  if (!followed && spare_work_ > 0) {
    const size_t inner = BlockReachingPast(offset, end);
    if (inner != 0) {
      Spend(end - offset + text_.size());
      *why = "another block starts at byte " + std::to_string(inner) + ", inside the " +
             std::to_string(end - offset) + " bytes this one claims, and reaches past them";
      return false;
    }
  }
  VexaBlock block;
  block.offset = offset;
  block.magic = b[0];
  block.seq = static_cast<uint16_t>(b[1] | b[2] << 8);
  block.begin_hour = b[3];
  block.end_hour = b[4];
  block.length = Le32(b + 5);
  block.client_pubkey.assign(b + kKeyOffset, b + kKeyOffset + kKeySize);
  block.encrypted = block.magic == 7 || block.magic == 12;
  block.compressed = compressed;
  sink_->Block(block, text_);
  return true;
}

bool VexaScan::DecodePayload(const uint8_t* b, std::string* why, size_t* consumed) {
  const uint8_t magic = b[0];
  const uint32_t length = Le32(b + 5);
  const uint8_t* payload = b + kHeader;
  const bool encrypted = magic == 7 || magic == 12;
  if (!encrypted && magic != 9 && magic != 13) {  // 6, 8, 10, 11: plain text.
    text_.SetView(reinterpret_cast<const char*>(payload), length);
    return true;
  }
  text_.Clear();
  const uint32_t* words = nullptr;
  if (encrypted) {
    words = TeaKey(b + kKeyOffset, why);
    if (words == nullptr) return false;
    ++key_use_.decrypted;
  }
  const vexa::Compressor compressor =
      magic == 12 || magic == 13 ? vexa::Compressor::kZstd : vexa::Compressor::kDeflate;
  if (!payload_.Decode(compressor, payload, length, words, &text_, consumed, why)) return false;
  if (encrypted) ++key_use_.decoded;
  return true;
}

const uint32_t* VexaScan::TeaKey(const uint8_t* client, std::string* why) {
  if (decoder_.server_private_key_.empty()) {
    *why = "encrypted block but no server key";
    return nullptr;
  }
  const size_t kept = std::min(agreed_count_, std::size(agreed_));
  AgreedKey* agreed = nullptr;
  for (size_t i = 0; i < kept && agreed == nullptr; ++i) {
    if (std::memcmp(agreed_[i].client, client, kKeySize) == 0) agreed = &agreed_[i];
  }
  if (agreed == nullptr) {
    if (agreement_ == nullptr) agreement_.reset(new Secp256k1Agreement(decoder_.server_private_key_));
    agreed = &agreed_[agreed_count_++ % std::size(agreed_)];
    std::memcpy(agreed->client, client, kKeySize);
    uint8_t secret[32];
    agreed->ok = agreement_->SharedX(client, secret);
    if (agreed->ok) vexa::TeaKeyWords(secret, agreed->words);
  }
  if (!agreed->ok) {
    *why = "client public key is not a curve point";
    return nullptr;
  }
  return agreed->words;
}

size_t VexaScan::BlockReachingPast(size_t begin, size_t end) const {
  for (size_t q = begin + 1; q < end; ++q) {
    if (!IsMagic(in_[q]) || !IsResyncPoint(in_, size_, q)) continue;
    const size_t q_end = BlockEnd(in_, q);
    if (q_end > end && HeaderStartsAt(in_, size_, q_end)) return q;
  }
  return 0;
}

size_t VexaScan::NextResyncPoint(size_t from) const {
  while (from < size_ && !(IsMagic(in_[from]) && IsResyncPoint(in_, size_, from))) ++from;
  return from;
}

std::string VexaDamage::Text() const {
  return "damaged bytes " + std::to_string(first) + "-" + std::to_string(last) + ": " + why;
}

std::string VexaDecodeResult::Text() const {
  std::string text;
  for (const VexaBlock& b : blocks) text += b.text;
  return text;
}

VexaDecoder::VexaDecoder(std::vector<uint8_t> server_private_key)
    : server_private_key_(std::move(server_private_key)) {}

VexaDecodeResult VexaDecoder::DecodeFile(const std::string& path) const {
  std::string bytes, error;
  if (!ReadFileBytes(path, &bytes, &error)) {
    VexaDecodeResult result;
    result.error = path + ": " + error;
    return result;
  }
  return Decode(bytes.data(), bytes.size());
}

VexaDecodeResult VexaDecoder::Decode(const void* data, size_t size) const {
  VexaDecodeResult result;
  CollectSink sink(&result);
  result.key_use = Decode(data, size, &sink);
  for (const VexaDamage& damage : result.damage) {
    if (!result.error.empty()) result.error += "; ";
    result.error += damage.Text();
  }
  return result;
}

VexaKeyUse VexaDecoder::Decode(const void* data, size_t size, VexaSink* sink) const {
  return VexaScan(*this, static_cast<const uint8_t*>(data), size, sink).Run();
}

bool ReadFileBytes(const std::string& path, std::string* bytes, std::string* error) {
  // Not blocking, so that a pipe without a writer is refused, not waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    *error = std::string("cannot read: ") + strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    ok = false;
  }
  if (ok) {
    try {
      bytes->resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
      *error = "cannot read: out of memory";
      ok = false;
    }
  }
  size_t got = 0;
  while (ok && got < bytes->size()) {
    const ssize_t n = read(fd, &(*bytes)[got], bytes->size() - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      bytes->resize(got);  // The file shrank meanwhile.
    } else if (errno != EINTR) {
      *error = std::string("cannot read: ") + strerror(errno);
      ok = false;
    }
  }
  close(fd);
  return ok;
}
