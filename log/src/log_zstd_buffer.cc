#include "log/src/log_zstd_buffer.h"

LogZstdBuffer::LogZstdBuffer(void* region, size_t size, bool compress, const char* pubkey,
                             int level)
    : LogBaseBuffer(region, size, compress, pubkey), cctx_(nullptr), frame_open_(false) {
  if (!compress) return;
  cctx_ = ZSTD_createCCtx();
  if (cctx_ == nullptr) return;
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_windowLog, 16);
}

LogZstdBuffer::~LogZstdBuffer() {
  EndFrame();
  ZSTD_freeCCtx(cctx_);
}

void LogZstdBuffer::EndFrame() {
  frame_open_ = false;
  if (!IsCompress() || cctx_ == nullptr) return;
  // No output room: the frame's end never reaches the block.
  ZSTD_inBuffer input = {nullptr, 0, 0};
  ZSTD_outBuffer output = {nullptr, 0, 0};
  ZSTD_compressStream2(cctx_, &output, &input, ZSTD_e_end);
}

size_t LogZstdBuffer::Compress(const void* src, size_t len, void* dest, size_t room) {
  if (cctx_ == nullptr || !frame_open_) return static_cast<size_t>(-1);
  ZSTD_inBuffer input = {src, len, 0};
  ZSTD_outBuffer output = {dest, room, 0};
  size_t rc = ZSTD_compressStream2(cctx_, &output, &input, ZSTD_e_flush);
  // Without room for the whole flush zstd keeps the rest for the next call;
  // what it did write belongs to the stream and must be counted.
  if (ZSTD_isError(rc)) return static_cast<size_t>(-1);
  return output.pos;
}

void LogZstdBuffer::Flush(AutoBuffer& out) {
  EndFrame();
  LogBaseBuffer::Flush(out);
}

bool LogZstdBuffer::Reset() {
  if (!LogBaseBuffer::Reset()) return false;
  if (!IsCompress()) return true;
  if (cctx_ != nullptr) {
    ZSTD_CCtx_reset(cctx_, ZSTD_reset_session_only);
    frame_open_ = true;
  }
  return true;
}
