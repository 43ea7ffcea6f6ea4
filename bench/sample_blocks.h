// A block buffer over a heap region of the cache file's size, fed the
// benchmark's sample lines formatted as the appender formats records: the
// blocks the writer thread would hand to the file.
#ifndef VANTREL_BENCH_SAMPLE_BLOCKS_H_
#define VANTREL_BENCH_SAMPLE_BLOCKS_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "log/src/log_base_buffer.h"

namespace vantrel_bench {

class SampleBlockBuffer {
 public:
  // compress: kZlib or kZstd; pubkey: the server's public key text, or empty.
  SampleBlockBuffer(int compress, const std::string& pubkey);

  LogBaseBuffer& buffer() { return *buffer_; }
  // Appends the next of the sample lines; adds its length to bytes.
  bool AppendLine(int64_t& bytes);

 private:
  std::unique_ptr<char[]> region_;
  std::unique_ptr<LogBaseBuffer> buffer_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

}  // namespace vantrel_bench

#endif  // VANTREL_BENCH_SAMPLE_BLOCKS_H_
