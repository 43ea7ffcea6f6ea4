#include "log/src/log_zlib_buffer.h"

#include <string.h>

LogZlibBuffer::LogZlibBuffer(void* region, size_t size, bool compress, const char* pubkey)
    : LogBaseBuffer(region, size, compress, pubkey) {
  memset(&zstream_, 0, sizeof(zstream_));
}

LogZlibBuffer::~LogZlibBuffer() { EndStream(); }

void LogZlibBuffer::EndStream() {
  // Ended unfinished: the block's payload stops at its last sync flush.
  if (IsCompress() && zstream_.state != nullptr) deflateEnd(&zstream_);
}

size_t LogZlibBuffer::Compress(const void* src, size_t len, void* dest, size_t room) {
  zstream_.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  zstream_.avail_in = static_cast<uInt>(len);
  zstream_.next_out = static_cast<Bytef*>(dest);
  zstream_.avail_out = static_cast<uInt>(room);
  if (deflate(&zstream_, Z_SYNC_FLUSH) != Z_OK) return static_cast<size_t>(-1);
  return room - zstream_.avail_out;
}

void LogZlibBuffer::Flush(AutoBuffer& out) {
  EndStream();
  LogBaseBuffer::Flush(out);
}

bool LogZlibBuffer::Reset() {
  if (!LogBaseBuffer::Reset()) return false;
  if (!IsCompress()) return true;
  EndStream();  // A block reopened without a flush must not leak its stream.
  zstream_.zalloc = Z_NULL;
  zstream_.zfree = Z_NULL;
  zstream_.opaque = Z_NULL;
  return deflateInit2(&zstream_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
}
