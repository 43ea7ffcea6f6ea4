/*
 * Formats all the sample lines once, in the constructor, so that a loop over AppendLine pays for
 * the block buffer's Write and not for formatting.
 */
#include "bench/sample_blocks.h"

#include "bench/bench_support.h"
#include "comm/ptrbuffer.h"
#include "log/src/log_formater.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "log/src/vantrel_log_config.h"

namespace vantrel_bench {

// region_ is declared before buffer_, so the buffer laid over that memory is destroyed first.
SampleBlockBuffer::SampleBlockBuffer(int compress, const std::string& pubkey)
    : region_(new char[BUFFER_BLOCK_LENTH]()) {
  if (compress == kZstd) {
    buffer_.reset(new LogZstdBuffer(region_.get(), BUFFER_BLOCK_LENTH, true, pubkey.c_str(), 6));
  } else {
    buffer_.reset(new LogZlibBuffer(region_.get(), BUFFER_BLOCK_LENTH, true, pubkey.c_str()));
  }
  char area[16384];
  VantrelLoggerInfo_t info = SampleInfo();
  for (size_t i = 0; i < kSampleBodies; ++i) {
    PtrBuffer line(area, 0, sizeof(area));
    log_formater(&info, SampleBody(i), line);
    lines_.emplace_back(area, line.Length());
  }
}

bool SampleBlockBuffer::AppendLine(int64_t& bytes) {
  // Starts over after the last line; bytes grows even when Write returns false.
  const std::string& line = lines_[next_++ % lines_.size()];
  bytes += static_cast<int64_t>(line.size());
  return buffer_->Write(line.data(), line.size());
}

}  // namespace vantrel_bench
