// PtrBuffer: a cursor over memory owned by someone else (a stack buffer, the
// block region of the cache file). It never allocates, frees or grows: it
// tracks the data length, the maximum writable length and a write position.
// Writes that would pass the maximum length are cut, not refused; misuse is
// reported as a failed check and the operation completes with clamped values.
//
// Invariants: length_ <= max_length_ and 0 <= pos_ <= length_. Copies share
// the same memory. One thread at a time.
#ifndef VANTREL_COMM_PTRBUFFER_H_
#define VANTREL_COMM_PTRBUFFER_H_

#include <stddef.h>
#include <sys/types.h>

#include "comm/export.h"

class VANTREL_EXPORT PtrBuffer {
 public:
  PtrBuffer(void* ptr, size_t len, size_t max_len);
  PtrBuffer();
  ~PtrBuffer() = default;

  // Views the whole of [ptr, ptr + len) as data, position 0.
  void Attach(void* ptr, size_t len);

  // Copies at pos without moving the position; grows the length as needed.
  void Write(const void* data, size_t len, off_t pos);
  // Copies at the position and moves it by len, clamped to the length.
  void Write(const void* data, size_t len);

  // Sets the length (clamped to the maximum) and the position (clamped to it).
  void Length(off_t pos, size_t len);
  size_t Length() const { return length_; }
  size_t MaxLength() const { return max_length_; }
  off_t Pos() const { return pos_; }
  void* Ptr() const { return ptr_; }
  void* PosPtr() const { return static_cast<char*>(ptr_) + pos_; }

 private:
  void* ptr_;
  off_t pos_;
  size_t length_;
  size_t max_length_;
};

#endif  // VANTREL_COMM_PTRBUFFER_H_
