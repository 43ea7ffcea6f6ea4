// Shared pieces of the benchmark program: a scratch directory that removes
// itself and reads back the log files written there, a count of the heap
// allocations made on the calling thread (the program replaces the global
// operator new), a typical record and a server key pair.
//
// Everything here is for one benchmark run at a time; the allocation count
// is per thread and needs no lock.
#ifndef VANTREL_BENCH_BENCH_SUPPORT_H_
#define VANTREL_BENCH_BENCH_SUPPORT_H_

#include <stdint.h>

#include <string>

#include <benchmark/benchmark.h>

#include "comm/vantrel_types.h"
#include "tools/vexa/openssl_ecdh.h"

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

  // What the ".vexa" files below the directory hold, read back with the
  // server's reader (tools/vexa) and ServerKey()'s private key.
  struct Content {
    uint64_t records = 0;          // lines of records made from SampleInfo()
    uint64_t warnings = 0;         // lines that stand for a record in a nearly full block
    uint64_t largest_payload = 0;  // bytes of the largest block's payload
    uint64_t damaged = 0;          // byte ranges that decode to no block
  };
  Content ReadLogs() const;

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

// The server key pair of the program, made once with OpenSSL as a server
// makes it; its public key's PublicHex() goes into the settings.
const Secp256k1KeyPair& ServerKey();

// Counter "lost": of the `written` records, those the files do not hold
// (dropped, or replaced by the warning of a nearly full block), counted from
// the decoded files; beside it "replaced", the warnings, and "undecodable",
// the damaged ranges, when there are any.
void ReportLostRecords(benchmark::State& state, uint64_t written,
                       const ScratchDir::Content& content);

}  // namespace vantrel_bench

#endif  // VANTREL_BENCH_BENCH_SUPPORT_H_
