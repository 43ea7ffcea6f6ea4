// The floor of an asynchronous write: the work that the block format itself
// requires for one record, in a tight loop and without the appender. The
// line is formatted with log_formater into a stack area, compressed with the
// library's own compressor (its block buffer's Compress, so with the same
// settings) into a block-sized region with one flush per line, and, with a
// key, its whole 8-byte groups are TEA-encrypted in place. The stream starts
// again whenever the output reaches the size at which the writer thread
// takes a block, as the blocks do.
//
// One object belongs to one thread.
#ifndef VANTREL_BENCH_WRITE_FLOOR_H_
#define VANTREL_BENCH_WRITE_FLOOR_H_

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/vantrel_types.h"
#include "log/src/log_base_buffer.h"
#include "log/src/log_crypt.h"

namespace vantrel_bench {

class WriteFloor {
 public:
  // compress: kZlib or kZstd; pubkey: "" for no encryption.
  WriteFloor(int compress, int zstd_level, const std::string& pubkey);
  WriteFloor(const WriteFloor&) = delete;
  WriteFloor& operator=(const WriteFloor&) = delete;

  // False when the compressor failed.
  bool Record(const VantrelLoggerInfo_t& info, const char* body);

 private:
  // The compressor's own region holds only a block header: its stream's
  // output goes to output_.
  std::vector<char> stream_region_;
  std::unique_ptr<LogBaseBuffer> compressor_;
  LogCrypt crypt_;
  std::vector<char> output_;
  size_t used_ = 0;
  size_t remain_ = 0;
};

}  // namespace vantrel_bench

#endif  // VANTREL_BENCH_WRITE_FLOOR_H_
