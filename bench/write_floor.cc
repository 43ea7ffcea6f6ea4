/*
 * Takes records one at a time through formatting, compression and in-place encryption, with used_
 * and remain_ carrying the block's state from one call to the next.
 */
#include "bench/write_floor.h"

#include "comm/ptrbuffer.h"
#include "log/src/log_formater.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "log/src/vantrel_log_config.h"

namespace vantrel_bench {

namespace {
constexpr size_t kLineArea = 16384;
constexpr size_t kBlockTaken = BUFFER_BLOCK_LENTH / 3;  // the writer's wake-up length
}  // namespace

WriteFloor::WriteFloor(int compress, int zstd_level, const std::string& pubkey)
    : stream_region_(LogCrypt::HeaderLength() + LogCrypt::TailLength()),
      crypt_(pubkey.c_str()),
      output_(BUFFER_BLOCK_LENTH) {
  char* region = stream_region_.data();
  const size_t size = stream_region_.size();
  // The compressor gets an empty key because crypt_ does the encrypting, in Record.
  if (compress == kZstd) {
    compressor_.reset(new LogZstdBuffer(region, size, true, "", zstd_level));
  } else {
    compressor_.reset(new LogZlibBuffer(region, size, true, ""));
  }
  compressor_->Reset();
}

bool WriteFloor::Record(const VantrelLoggerInfo_t& info, const char* body) {
  char area[kLineArea];
  PtrBuffer line(area, 0, sizeof(area));
  log_formater(&info, body, line);

  char* block = output_.data();
  size_t written = compressor_->Compress(area, line.Length(), block + used_, output_.size() - used_);
  if (written == static_cast<size_t>(-1)) return false;
  // The last remain_ bytes were too few for an 8-byte group, so they go in again ahead of the new
  // output. With a key, used_ 100, remain_ 4 and 30 bytes written, encryption starts at 96 over 34
  // bytes and leaves 2.
  const size_t plain = used_ - remain_;
  crypt_.EncryptInPlace(block + plain, remain_ + written, remain_);
  used_ += written;
  if (used_ >= kBlockTaken) {  // the next block: a new stream
    used_ = 0;
    remain_ = 0;
    return compressor_->Reset();
  }
  return true;
}

}  // namespace vantrel_bench
