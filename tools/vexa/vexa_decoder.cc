#include "tools/vexa/vexa_decoder.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <utility>

#include "tools/vexa/openssl_ecdh.h"
#include "tools/vexa/vexa_payload.h"

namespace {

constexpr size_t kHeader = 73;
constexpr size_t kTail = 1;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

enum class Frame { kOk, kShortHeader, kBadMagic, kBadHour, kTooLong, kBadTail };

// Whether a block frames at offset: a valid header, a length that fits in
// the input and a 0 tail byte where the length says.
Frame FrameAt(const uint8_t* in, size_t size, size_t offset) {
  const size_t available = size - offset;
  if (available < kHeader) return Frame::kShortHeader;
  const uint8_t* b = in + offset;
  if (b[0] < 6 || b[0] > 13) return Frame::kBadMagic;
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

// Where reading may resume after damage: a block of non-zero length frames
// there. Empty blocks are left out: the writer never makes one, and a few
// bytes into a header whose client key is zero the bytes look like one.
bool IsResyncPoint(const uint8_t* in, size_t size, size_t offset) {
  return FrameAt(in, size, offset) == Frame::kOk && Le32(in + offset + 5) != 0;
}

}  // namespace

// One pass over an input. The outcome of every decode ahead of the reading
// position is kept, so that the look inside a suspect block and the resync
// after it decode each offset once.
class VexaScan {
 public:
  VexaScan(const VexaDecoder& decoder, const uint8_t* in, size_t size)
      : decoder_(decoder), in_(in), size_(size) {}

  VexaDecodeResult Run();

 private:
  struct Outcome {
    bool ok = false;
    VexaBlock block;
    std::string why;
  };

  Outcome& At(size_t offset);
  // The first resync point in [from, limit), or limit.
  size_t NextResyncPoint(size_t from, size_t limit) const;
  // The first offset in [begin, end) where a block frames and decodes, or end.
  size_t DecodableInside(size_t begin, size_t end);
  void Forget(size_t before) { memo_.erase(memo_.begin(), memo_.lower_bound(before)); }

  const VexaDecoder& decoder_;
  const uint8_t* in_;
  size_t size_;
  std::map<size_t, Outcome> memo_;
};

VexaScan::Outcome& VexaScan::At(size_t offset) {
  auto found = memo_.find(offset);
  if (found != memo_.end()) return found->second;
  Outcome& outcome = memo_[offset];
  outcome.ok = decoder_.DecodeBlock(in_, size_, offset, &outcome.block, &outcome.why);
  return outcome;
}

size_t VexaScan::NextResyncPoint(size_t from, size_t limit) const {
  while (from < limit && !IsResyncPoint(in_, size_, from)) ++from;
  return from < limit ? from : limit;
}

size_t VexaScan::DecodableInside(size_t begin, size_t end) {
  for (size_t p = NextResyncPoint(begin, end); p < end; p = NextResyncPoint(p + 1, end)) {
    if (At(p).ok) return p;
  }
  return end;
}

VexaDecodeResult VexaScan::Run() {
  VexaDecodeResult result;
  size_t offset = 0;
  while (offset < size_) {
    Outcome& at = At(offset);
    std::string why = std::move(at.why);
    if (at.ok) {
      // A block that is followed by another, or ends the input, is what the
      // writer left; any other one may be torn, its length reaching over
      // blocks written after it.
      const size_t end = offset + at.block.size();
      const bool followed = end == size_ || IsResyncPoint(in_, size_, end);
      const size_t inside = followed ? end : DecodableInside(offset + 1, end);
      if (inside == end) {
        result.blocks.push_back(std::move(at.block));
        Forget(end);
        offset = end;
        continue;
      }
      why = "another block starts at byte " + std::to_string(inside) + ", inside the " +
            std::to_string(at.block.size()) + " bytes this one claims";
    }
    // Resume past the failed byte, not behind the failed block's claimed
    // length, which a torn or garbage header makes up.
    const size_t next = NextResyncPoint(offset + 1, size_);
    result.damage.push_back(VexaDamage{offset, next - 1, std::move(why)});
    Forget(next);
    offset = next;
  }
  for (const VexaDamage& damage : result.damage) {
    if (!result.error.empty()) result.error += "; ";
    result.error += damage.Text();
  }
  return result;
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
  return VexaScan(*this, static_cast<const uint8_t*>(data), size).Run();
}

bool VexaDecoder::DecodeBlock(const uint8_t* in, size_t size, size_t offset, VexaBlock* out,
                              std::string* why) const {
  const Frame frame = FrameAt(in, size, offset);
  const uint8_t* b = in + offset;
  if (frame != Frame::kOk) {
    *why = FrameText(frame, b);
    return false;
  }
  out->offset = offset;
  out->magic = b[0];
  out->seq = static_cast<uint16_t>(b[1] | b[2] << 8);
  out->begin_hour = b[3];
  out->end_hour = b[4];
  out->length = Le32(b + 5);
  out->client_pubkey.assign(b + 9, b + kHeader);
  switch (out->magic) {
    case 7: case 12: out->encrypted = true; out->compressed = true; break;
    case 9: case 13: out->compressed = true; break;
    default: break;  // 6, 8, 10, 11: plain text.
  }
  std::vector<uint8_t> payload(b + kHeader, b + kHeader + out->length);
  if (out->encrypted && !Decrypt(*out, &payload, why)) return false;
  if (!out->compressed) {
    out->text.assign(payload.begin(), payload.end());
    return true;
  }
  const bool zstd = out->magic == 12 || out->magic == 13;
  return zstd ? vexa::ZstdUnfinished(payload, kMaxBlockText, &out->text, why)
              : vexa::InflateUnfinished(payload, kMaxBlockText, &out->text, why);
}

bool VexaDecoder::Decrypt(const VexaBlock& block, std::vector<uint8_t>* payload,
                          std::string* why) const {
  if (server_private_key_.empty()) {
    *why = "encrypted block but no server key";
    return false;
  }
  std::vector<uint8_t> secret;
  if (!OpenSslSharedX(server_private_key_, block.client_pubkey.data(), &secret)) {
    *why = "client public key is not a curve point";
    return false;
  }
  vexa::TeaDecryptGroups(payload->data(), payload->size(), secret.data());
  return true;
}

bool ReadFileBytes(const std::string& path, std::string* bytes, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  bytes->clear();
  char chunk[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof(chunk));
    if (got > 0) {
      bytes->append(chunk, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      *error = std::string("cannot read: ") + strerror(errno);
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}
