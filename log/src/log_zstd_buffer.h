// LogZstdBuffer: a block buffer whose block payload is one zstd frame
// (configured level, window log 16), flushed after every line; the frame's
// end is never written, so a reader decompresses it up to its last line.
// Magic 12 (encrypted) or 13 for its blocks, 10 or 11 for its plain blocks.
// Same threading rule as LogBaseBuffer.
#ifndef VANTREL_LOG_SRC_LOG_ZSTD_BUFFER_H_
#define VANTREL_LOG_SRC_LOG_ZSTD_BUFFER_H_

#include <zstd.h>

#include "log/src/log_base_buffer.h"

class LogZstdBuffer : public LogBaseBuffer {
 public:
  LogZstdBuffer(void* region, size_t size, bool compress, const char* pubkey, int level);
  ~LogZstdBuffer() override;

  // (size_t)-1 on a zstd error, and unless this buffer opened the block: a
  // left-over block's frame cannot be continued.
  size_t Compress(const void* src, size_t len, void* dest, size_t room) override;
  void Flush(AutoBuffer& out) override;
  bool Reset() override;
  uint8_t SyncMagic() const override { return IsCrypt() ? 10 : 11; }
  uint8_t AsyncMagic() const override { return IsCrypt() ? 12 : 13; }

 private:
  void EndFrame();

  ZSTD_CCtx* cctx_;
  bool frame_open_;
};

#endif  // VANTREL_LOG_SRC_LOG_ZSTD_BUFFER_H_
