// LogZlibBuffer: a block buffer whose block payload is one raw deflate stream
// (level 9, window bits -15, memory level 9), sync-flushed after every line
// and never finished, so a reader inflates it up to its last line; one
// z_stream serves every block. Magic 7 (encrypted) or 9 for its blocks, 6 or
// 8 for its plain blocks.
// Same threading rule as LogBaseBuffer.
#ifndef VANTREL_LOG_SRC_LOG_ZLIB_BUFFER_H_
#define VANTREL_LOG_SRC_LOG_ZLIB_BUFFER_H_

#include <zlib.h>

#include "log/src/log_base_buffer.h"

class LogZlibBuffer : public LogBaseBuffer {
 public:
  LogZlibBuffer(void* region, size_t size, bool compress, const char* pubkey);
  ~LogZlibBuffer() override;

  size_t Compress(const void* src, size_t len, void* dest, size_t room) override;
  void Flush(AutoBuffer& out) override;
  bool Reset() override;
  uint8_t SyncMagic() const override { return IsCrypt() ? 6 : 8; }
  uint8_t AsyncMagic() const override { return IsCrypt() ? 7 : 9; }

 private:
  z_stream zstream_;  // made by the first Reset, reset by each later one
  bool stream_open_;  // a block this buffer opened takes lines
};

#endif  // VANTREL_LOG_SRC_LOG_ZLIB_BUFFER_H_
