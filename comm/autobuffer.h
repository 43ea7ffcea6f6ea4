// A growable heap byte buffer that owns its storage. It grows on demand to the
// next multiple of its allocation unit (no doubling); new storage is zeroed, so
// every byte at or beyond Length() reads as zero. Misuse and allocation
// failures are reported as failed checks and never stop the program.
//
// One buffer belongs to one function on one thread; it is not copyable.
#ifndef VANTREL_COMM_AUTOBUFFER_H_
#define VANTREL_COMM_AUTOBUFFER_H_

#include <stddef.h>
#include <sys/types.h>

class AutoBuffer {
 public:
  explicit AutoBuffer(size_t malloc_unit_size);
  ~AutoBuffer();
  AutoBuffer(const AutoBuffer&) = delete;
  AutoBuffer& operator=(const AutoBuffer&) = delete;

  // Writes len bytes at pos, growing as needed; the position does not move.
  // A pos beyond Length() leaves a gap of zeros. A failed growth drops the
  // write and leaves the buffer empty, without storage.
  void Write(const off_t& pos, const void* data, size_t len);
  // Writes at the position and moves it behind the bytes written.
  void Write(const void* data, size_t len);
  // Makes room for len bytes behind the position (zero unless written before);
  // with change_length set they also count as data. The position does not move.
  void ReserveWrite(size_t len, bool change_length);

  size_t Length() const { return length_; }
  off_t Pos() const { return pos_; }
  size_t Capacity() const { return m_nCapacity; }
  // The storage at offset; null (plus the offset) while there is no storage.
  void* Ptr(off_t offset = 0);
  const void* Ptr(off_t offset = 0) const;

 private:
  // Grows the capacity to at least len bytes.
  void __FitSize(size_t len);

  unsigned char* parray_;
  off_t pos_;
  size_t length_;
  size_t m_nCapacity;
  const size_t m_nMallocUnitSize;
};

// Test seam for the growth: the realloc every AutoBuffer grows with (null
// restores realloc); returns the previous one.
typedef void* (*AutoBufferRealloc)(void* storage, size_t size);
AutoBufferRealloc SetAutoBufferReallocForTest(AutoBufferRealloc grow);

#endif  // VANTREL_COMM_AUTOBUFFER_H_
