#include "log/src/log_zstd_buffer.h"

#include <string.h>

namespace {
constexpr size_t kFrameHeaderMax = 18;  // the longest zstd frame header
}  // namespace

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
  // zstd may use the room past what it produces as scratch space: it gets no
  // more than the flush of this line can need (a frame header and the
  // bound of one line), and its scratch is cleared again.
  const size_t need = ZSTD_compressBound(len) + kFrameHeaderMax;
  ZSTD_outBuffer output = {dest, room < need ? room : need, 0};
  size_t rc = ZSTD_compressStream2(cctx_, &output, &input, ZSTD_e_flush);
  // Without room for the whole flush zstd keeps the rest for the next call;
  // what it did write belongs to the stream and must be counted.
  const size_t produced = ZSTD_isError(rc) ? 0 : output.pos;
  memset(static_cast<char*>(dest) + produced, 0, output.size - produced);
  return ZSTD_isError(rc) ? static_cast<size_t>(-1) : produced;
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
