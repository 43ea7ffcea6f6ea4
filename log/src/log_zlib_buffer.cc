#include "log/src/log_zlib_buffer.h"

#include <string.h>

LogZlibBuffer::LogZlibBuffer(void* region, size_t size, bool compress, const char* pubkey)
    : LogBaseBuffer(region, size, compress, pubkey), stream_open_(false) {
  memset(&zstream_, 0, sizeof(zstream_));
}

LogZlibBuffer::~LogZlibBuffer() {
  if (zstream_.state != nullptr) deflateEnd(&zstream_);
}

size_t LogZlibBuffer::Compress(const void* src, size_t len, void* dest, size_t room) {
  if (!stream_open_) return static_cast<size_t>(-1);
  zstream_.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  zstream_.avail_in = static_cast<uInt>(len);
  zstream_.next_out = static_cast<Bytef*>(dest);
  zstream_.avail_out = static_cast<uInt>(room);
  if (deflate(&zstream_, Z_SYNC_FLUSH) != Z_OK) return static_cast<size_t>(-1);
  return room - zstream_.avail_out;
}

void LogZlibBuffer::Flush(AutoBuffer& out) {
  // Left unfinished: the block's payload stops at its last sync flush. The
  // stream is kept for the next block.
  stream_open_ = false;
  LogBaseBuffer::Flush(out);
}

bool LogZlibBuffer::Reset() {
  if (!LogBaseBuffer::Reset()) return false;
  if (!IsCompress()) return true;
  // A stream made once is reset for each block: deflateReset starts it
  // afresh with the same parameters, so the blocks' bytes are the same as
  // from a new stream.
  int rc;
  if (zstream_.state != nullptr) {
    rc = deflateReset(&zstream_);
  } else {
    zstream_.zalloc = Z_NULL;
    zstream_.zfree = Z_NULL;
    zstream_.opaque = Z_NULL;
    rc = deflateInit2(&zstream_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  }
  stream_open_ = rc == Z_OK;
  return stream_open_;
}
