/*
 * A bounded write cursor whose two Write forms share one copy path: the form without a position
 * calls the positional one, then advances within the length that call may have raised. Failed
 * checks are reported first, and the code then carries on with what it can still do. The
 * constructor, Attach and Length set the bounds that later writes are cut to.
 */
#include "comm/ptrbuffer.h"

#include <string.h>

#include <algorithm>

#include "comm/assert_report.h"

namespace {
constexpr const char* kUnit = "comm/ptrbuffer";

off_t Clamp(off_t pos, size_t length) {
  if (pos < 0) return 0;
  return static_cast<size_t>(pos) > length ? static_cast<off_t>(length) : pos;
}
}  // namespace

PtrBuffer::PtrBuffer(void* ptr, size_t len, size_t max_len)
    : ptr_(ptr), pos_(0), length_(len), max_length_(max_len) {
  if (len > max_len) {
    AssertFailed(kUnit, 39, "PtrBuffer", "length_ <= max_length_");
    length_ = max_len;  // keep the invariant: never claim data past the memory
  }
}

PtrBuffer::PtrBuffer() : ptr_(nullptr), pos_(0), length_(0), max_length_(0) {}

void PtrBuffer::Attach(void* ptr, size_t len) {
  ptr_ = ptr;
  pos_ = 0;
  length_ = len;
  max_length_ = len;
}

void PtrBuffer::Write(const void* data, size_t len, off_t pos) {
  if (data == nullptr) AssertFailed(kUnit, 63, "Write", "NULL != _pBuffer");
  if (pos < 0) AssertFailed(kUnit, 64, "Write", "0 <= _nPos");
  if (static_cast<unsigned int>(pos) > length_) {
    AssertFailed(kUnit, 65, "Write", "(unsigned int)_nPos <= Length()");
  }
  // Never read from a null source or write before the memory.
  if (data == nullptr || pos < 0) return;

  const size_t upos = static_cast<size_t>(pos);
  // At or past the maximum nothing is copied and the length stays.
  if (upos >= max_length_) return;
  // The subtraction cannot wrap, as upos is below the maximum here. With length 4, maximum 10, pos
  // 8 and len 5, two bytes are copied and the length becomes 10; bytes 4 to 7 keep what they held.
  const size_t n = std::min(len, max_length_ - upos);
  length_ = std::max(length_, upos + n);
  if (n > 0) memcpy(static_cast<char*>(ptr_) + upos, data, n);
}

void PtrBuffer::Write(const void* data, size_t len) {
  Write(data, len, pos_);
  // With maximum 10, position 8 and len 5, the sum 13 is clamped to 10; the min keeps a huge len
  // out of the signed sum.
  pos_ = Clamp(pos_ + static_cast<off_t>(std::min(len, length_)), length_);
}

void PtrBuffer::Length(off_t pos, size_t len) {
  if (pos < 0) AssertFailed(kUnit, 115, "Length", "0 <= _nPos");
  if (static_cast<size_t>(pos) > len) {
    AssertFailed(kUnit, 116, "Length", "(size_t)_nPos <= _nLenght");
  }
  if (len > max_length_) AssertFailed(kUnit, 117, "Length", "_nLenght <= MaxLength()");
  // Length goes first because the position is clamped against it: Length(12, 20) with maximum 10
  // gives 10 for both.
  length_ = std::min(len, max_length_);
  pos_ = Clamp(pos, length_);
}
