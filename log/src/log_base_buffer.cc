#include "log/src/log_base_buffer.h"

#include <string.h>

#include "comm/autobuffer.h"
#include "log/src/log_crypt.h"

namespace {

// The header's hour fields (the block layout's own offsets).
constexpr size_t kBeginHourOffset = 3;
constexpr size_t kEndHourOffset = 4;

}  // namespace

LogBaseBuffer::LogBaseBuffer(void* region, size_t size, bool compress, const char* pubkey)
    : is_compress_(compress),
      crypt_(new LogCrypt(pubkey)),
      is_crypt_(crypt_->IsCrypt()),
      remain_plain_len_(0),
      region_unknown_(true) {
  data_.Attach(region, region != nullptr ? size : 0);
  RecoverLength();
}

LogBaseBuffer::~LogBaseBuffer() { delete crypt_; }

void LogBaseBuffer::RecoverLength() {
  uint32_t payload = 0;
  const size_t framing = LogCrypt::HeaderLength() + LogCrypt::TailLength();
  const size_t size = data_.MaxLength();
  // A header whose block could not fit (payload, header and tail) is garbage,
  // not a block: trusting it would read or write past the region.
  if (size >= framing &&
      crypt_->ReadHeader(static_cast<const char*>(data_.Ptr()), size, payload) &&
      payload <= size - framing) {
    size_t length = payload + LogCrypt::HeaderLength();
    data_.Length(static_cast<off_t>(length), length);
  } else {
    data_.Length(0, 0);
  }
}

void LogBaseBuffer::Clear() {
  // Behind the open block the region is zero, except before the first clear:
  // a region taken over may hold anything there.
  const size_t used = region_unknown_ ? data_.MaxLength() : data_.Length();
  if (data_.Ptr() != nullptr) memset(data_.Ptr(), 0, used);
  region_unknown_ = false;
  data_.Length(0, 0);
  remain_plain_len_ = 0;
}

bool LogBaseBuffer::Reset() {
  Clear();
  // The region must hold a header and a tail.
  if (data_.MaxLength() < LogCrypt::HeaderLength() + LogCrypt::TailLength()) return false;
  crypt_->WriteHeader(static_cast<char*>(data_.Ptr()), is_compress_, AsyncMagic());
  data_.Length(LogCrypt::HeaderLength(), LogCrypt::HeaderLength());
  return true;
}

void LogBaseBuffer::CloseBlock() {
  char* block = static_cast<char*>(data_.Ptr());
  size_t length = data_.Length();
  if (length >= data_.MaxLength()) return;  // No room for the tail (never for a trusted block).
  LogCrypt::SetEndHour(block);
  crypt_->WriteTail(block + length, 0);
  data_.Length(static_cast<off_t>(length + 1), length + 1);
}

void LogBaseBuffer::ReopenBlock() {
  char* block = static_cast<char*>(data_.Ptr());
  const size_t length = data_.Length();
  if (length <= LogCrypt::HeaderLength()) return;
  block[length - 1] = 0;  // the tail's place holds a zero like the rest behind the block
  block[kEndHourOffset] = block[kBeginHourOffset];  // as in any open block
  data_.Length(static_cast<off_t>(length - 1), length - 1);
}

void LogBaseBuffer::Flush(AutoBuffer& out) {
  const char* block = static_cast<const char*>(data_.Ptr());
  if (LogCrypt::GetLogLength(block, data_.Length()) != 0) {
    CloseBlock();
    out.Write(block, data_.Length());
  }
  Clear();
}

bool LogBaseBuffer::Write(const void* data, size_t len) {
  if (data == nullptr || len == 0) return false;
  if (data_.Length() == 0 && !Reset()) return false;

  char* region = static_cast<char*>(data_.Ptr());
  const size_t start = data_.Length();
  // One byte always stays free behind the payload for the tail.
  const size_t limit = data_.MaxLength() - LogCrypt::TailLength();
  if (start >= limit) return false;
  const size_t room = limit - start;

  size_t written;
  if (is_compress_) {
    written = Compress(data, len, region + start, static_cast<uint32_t>(room));
    if (written == static_cast<size_t>(-1) || written > room) return false;
  } else {
    written = len < room ? len : room;  // Cut at the region's end, before the tail byte.
    memcpy(region + start, data, written);
  }

  // The compressor has taken the line: from here nothing can fail. The
  // groups completed by this line, with the plain bytes the last one left,
  // are encrypted where they lie.
  const size_t plain_start = start - remain_plain_len_;
  crypt_->EncryptInPlace(region + plain_start, remain_plain_len_ + written, remain_plain_len_);
  const size_t end = start + written;
  data_.Length(static_cast<off_t>(end), end);
  LogCrypt::AddLogLength(region, static_cast<uint32_t>(written));
  return true;
}

bool LogBaseBuffer::Write(const void* data, size_t len, AutoBuffer& out) {
  if (data == nullptr || len == 0) return false;
  const size_t before = out.Length();
  crypt_->WrapSyncRecord(data, len, out, SyncMagic(), 0);
  return out.Length() > before;
}
