#include "comm/autobuffer.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "comm/assert_report.h"

namespace {
constexpr const char* kUnit = "comm/autobuffer";
// Growth beyond this is allowed but reported: no block comes near it.
constexpr size_t kLargeSize = 50 * 1024 * 1024;

// start + len, saturated at SIZE_MAX so that an overlong request fails to grow
// instead of wrapping to a small size.
size_t EndOf(size_t start, size_t len) { return len > SIZE_MAX - start ? SIZE_MAX : start + len; }

std::atomic<AutoBufferRealloc> g_grow{&realloc};
}  // namespace

AutoBufferRealloc SetAutoBufferReallocForTest(AutoBufferRealloc grow) {
  return g_grow.exchange(grow != nullptr ? grow : &realloc);
}

// A unit of 0 would make every growth a division by zero.
AutoBuffer::AutoBuffer(size_t malloc_unit_size)
    : parray_(nullptr),
      pos_(0),
      length_(0),
      m_nCapacity(0),
      m_nMallocUnitSize(malloc_unit_size != 0 ? malloc_unit_size : 1) {}

AutoBuffer::~AutoBuffer() {
  free(parray_);
  parray_ = nullptr;
  pos_ = 0;
  length_ = 0;
  m_nCapacity = 0;
}

void AutoBuffer::Write(const off_t& pos, const void* data, size_t len) {
  const bool has_source = data != nullptr || len == 0;
  if (!has_source) AssertFailed(kUnit, 101, "Write", "NULL != _pbuffer || 0 == _len");
  if (pos < 0) AssertFailed(kUnit, 102, "Write", "0 <= _pos");
  if (static_cast<size_t>(pos) > Length()) {
    AssertFailed(kUnit, 103, "Write", "(size_t)_pos <= Length()");
  }
  // Nothing to copy from, or nowhere valid to copy to.
  if (!has_source || pos < 0) return;

  const size_t end = EndOf(static_cast<size_t>(pos), len);
  __FitSize(end);
  if (m_nCapacity < end) return;  // the growth failed: the storage is gone

  if (end > length_) length_ = end;
  if (len != 0) memcpy(parray_ + pos, data, len);
}

void AutoBuffer::Write(const void* data, size_t len) {
  const off_t pos = pos_;
  Write(pos, data, len);
  const size_t next = EndOf(static_cast<size_t>(pos), len);
  pos_ = static_cast<off_t>(next > length_ ? length_ : next);
}

void AutoBuffer::ReserveWrite(size_t len, bool change_length) {
  const size_t end = EndOf(static_cast<size_t>(pos_), len);
  __FitSize(end);
  if (m_nCapacity < end) return;
  if (change_length && end > length_) length_ = end;
}

void* AutoBuffer::Ptr(off_t offset) {
  // Without storage the result is the bare offset, computed without arithmetic
  // on a null pointer.
  if (parray_ == nullptr) return reinterpret_cast<void*>(static_cast<uintptr_t>(offset));
  return parray_ + offset;
}

const void* AutoBuffer::Ptr(off_t offset) const { return const_cast<AutoBuffer*>(this)->Ptr(offset); }

void AutoBuffer::__FitSize(size_t len) {
  if (m_nCapacity >= len) return;

  const size_t unit = m_nMallocUnitSize;
  // A len too close to SIZE_MAX has no multiple of the unit: it cannot grow.
  const bool representable = len <= SIZE_MAX - (unit - 1);
  const size_t malloc_size = representable ? ((len + unit - 1) / unit) * unit : 0;
  void* p = representable ? g_grow.load(std::memory_order_relaxed)(parray_, malloc_size) : nullptr;

  if (p == nullptr) {
    AssertFailedFormat(kUnit, 304, "__FitSize", "p",
                       "_len=%lu, m_nMallocUnitSize=%lu, nMallocSize=%lu, m_nCapacity=%lu",
                       static_cast<unsigned long>(len), static_cast<unsigned long>(unit),
                       static_cast<unsigned long>(malloc_size),
                       static_cast<unsigned long>(m_nCapacity));
    free(parray_);
    parray_ = nullptr;
    m_nCapacity = 0;
    // Nothing is held any more.
    length_ = 0;
    pos_ = 0;
    return;
  }

  parray_ = static_cast<unsigned char*>(p);
  if (len > kLargeSize) {
    AssertFailedFormat(kUnit, 314, "__FitSize", "_len <= 50 * 1024 * 1024", "%u",
                       static_cast<unsigned>(len));
  }
  memset(parray_ + m_nCapacity, 0, malloc_size - m_nCapacity);
  m_nCapacity = malloc_size;
}
