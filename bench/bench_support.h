// Shared pieces of the benchmark program: a scratch directory that removes
// itself, a count of the heap allocations made on the calling thread (the
// program replaces the global operator new), a typical record and a server
// public key made with the library's own key maker.
//
// Everything here is for one benchmark run at a time; the allocation count
// is per thread and needs no lock.
#ifndef VANTREL_BENCH_BENCH_SUPPORT_H_
#define VANTREL_BENCH_BENCH_SUPPORT_H_

#include <stdint.h>

#include <string>

#include <benchmark/benchmark.h>

#include "comm/vantrel_types.h"

namespace vantrel_bench {

// A fresh directory under $TMPDIR (or /tmp), removed with its content on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Total size of the ".vexa" files below the directory.
  uint64_t LogBytes() const;

 private:
  std::string path_;
};

// Counts the operator new calls made on this thread while it lives and
// reports them as the counter "allocs/op" (per iteration).
class AllocationMeter {
 public:
  AllocationMeter();
  void Report(benchmark::State& state) const;

 private:
  uint64_t start_;
};

// A record header as an application fills it (ids filled, console off).
VantrelLoggerInfo_t SampleInfo();
// Moves the record's time on by a few microseconds, as the next record's
// would be: the second changes every some ten thousand records.
void AdvanceRecordTime(VantrelLoggerInfo_t& info);
// Typical record texts of about a hundred characters: kSampleBodies texts
// that differ in their numbers and words as an application's records do, so
// that compression sees a realistic mix; SampleBody(i) takes i modulo their count.
constexpr size_t kSampleBodies = 256;
const char* SampleBody(size_t i);
// Mean length of the log lines the formatter makes of SampleInfo() and the texts.
size_t SampleLineLength();

// 128 hex digits of a fresh secp256k1 public key ("" if the key maker failed).
std::string ServerPublicKeyHex();

}  // namespace vantrel_bench

#endif  // VANTREL_BENCH_BENCH_SUPPORT_H_
