/*
 * Makes the input of the benchmarks and checks what came out of them. SampleInfo() and
 * SampleBody() supply the records, ServerKey() the key pair, and ScratchDir the place for the
 * files. Afterwards ReadLogs() decodes those files with the same key pair and counts records by a
 * piece of text that SampleInfo()'s fields produce, and ReportLostRecords() compares that count
 * with the number written. The appender has to be closed before the files are read, or its last
 * block is not in them. Separately, the replaced operator new feeds a per-thread counter that
 * AllocationMeter reads.
 */
#include "bench/bench_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include <boost/filesystem.hpp>

#include "comm/ptrbuffer.h"
#include "log/src/log_formater.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

// Only ever grows: a delete does not lower it, so it counts calls and not live memory. Direct
// malloc calls are not counted.
thread_local uint64_t tls_allocations = 0;

// What every line made from SampleInfo() holds, and what the appender
// stores instead of a record from 4/5 of the block on.
constexpr char kSampleRecordMark[] = "][Settings][settings.cc, OnSyncDone, 214][";
constexpr char kNearlyFullWarning[] = "[F][ sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5";

// Counts matches that do not overlap: "aa" is found twice in "aaaa". `what` must not be empty,
// because the search would then never move forward.
uint64_t Occurrences(const std::string& text, const char* what) {
  uint64_t count = 0;
  const size_t length = strlen(what);
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + length)) {
    ++count;
  }
  return count;
}

void* CountedAlloc(size_t size) {
  ++tls_allocations;
  // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
  // request gets one byte.
  void* p = malloc(size == 0 ? 1 : size);
  if (p == nullptr) abort();  // the benchmark cannot go on without memory
  return p;
}

}  // namespace

// Every plain C++ allocation of the program goes through here, so the
// benchmarks can show how many a call makes.
void* operator new(size_t size) { return CountedAlloc(size); }
void* operator new[](size_t size) { return CountedAlloc(size); }
// The nothrow forms abort on exhausted memory too, so their callers never see null.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace vantrel_bench {

ScratchDir::ScratchDir() {
  const char* tmp = getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so the string itself
  // becomes the path.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/vantrel_bench_XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) {
    perror("mkdtemp");
    abort();
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  boost::system::error_code ec;
  // The error_code overload reports a failure through ec instead of throwing out of the
  // destructor.
  boost::filesystem::remove_all(path_, ec);
}

uint64_t ScratchDir::LogBytes() const {
  namespace fs = boost::filesystem;
  boost::system::error_code ec;
  uint64_t total = 0;
  for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    if (fs::is_regular_file(it->status()) && it->path().extension() == ".vexa") {
      total += fs::file_size(it->path(), ec);
    }
  }
  return total;
}

ScratchDir::Content ScratchDir::ReadLogs() const {
  namespace fs = boost::filesystem;
  const VexaDecoder decoder(ServerKey().private_key);
  Content content;
  boost::system::error_code ec;
  for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    if (!fs::is_regular_file(it->status()) || it->path().extension() != ".vexa") continue;
    const VexaDecodeResult result = decoder.DecodeFile(it->path().string());
    // A file that cannot be read counts as one damaged range.
    content.damaged += result.damage.empty() && !result.ok() ? 1 : result.damage.size();
    for (const VexaBlock& block : result.blocks) {
      content.records += Occurrences(block.text, kSampleRecordMark);
      content.warnings += Occurrences(block.text, kNearlyFullWarning);
      content.largest_payload = std::max<uint64_t>(content.largest_payload, block.length);
    }
  }
  return content;
}

AllocationMeter::AllocationMeter() : start_(tls_allocations) {}

void AllocationMeter::Report(benchmark::State& state) const {
  // Holds only on the thread that built the meter, since both readings come from that thread's
  // counter. 3000 calls over 1000 iterations show as 3.
  state.counters["allocs/op"] = benchmark::Counter(static_cast<double>(tls_allocations - start_),
                                                   benchmark::Counter::kAvgIterations);
}

namespace {

// The texts, made once from a fixed pseudo-random sequence.
class SampleBodies {
 public:
  SampleBodies() {
    static const char* const kPages[] = {"settings", "profile", "inbox", "search", "player",
                                         "checkout", "gallery", "map"};
    static const char* const kResults[] = {"finished", "retried", "deferred", "cancelled"};
    // The fixed start gives the same texts in every run. It must not be zero, because the shifts
    // and xors below would then yield only zeros.
    uint32_t x = 0x2545F491u;
    for (std::string& body : bodies_) {
      uint32_t r[6];
      for (uint32_t& v : r) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = x;
      }
      char text[256];
      snprintf(text, sizeof(text),
               "user %u opened the %s page; sync %s in %u ms, %u items updated, "
               "cache hit ratio 0.%02u",
               r[0] % 100000, kPages[r[1] % 8], kResults[r[2] % 4], r[3] % 2000, r[4] % 40,
               r[5] % 100);
      body = text;
    }
  }
  const char* Get(size_t i) const { return bodies_[i % kSampleBodies].c_str(); }

 private:
  std::string bodies_[kSampleBodies];
};

// Built on the first call and kept until the program exits, so the pointers from SampleBody() stay
// valid and threads can share them.
const SampleBodies& Bodies() {
  static const SampleBodies bodies;
  return bodies;
}

}  // namespace

const char* SampleBody(size_t i) { return Bodies().Get(i); }

VantrelLoggerInfo_t SampleInfo() {
  VantrelLoggerInfo_t info{};
  info.level = kLevelInfo;
  // Tag, file name, function and line appear again in kSampleRecordMark. Change both together, or
  // ReadLogs() finds no records and all count as lost.
  info.tag = "Settings";
  info.filename = "/src/app/ui/settings/settings.cc";
  info.funcname = "OnSyncDone";
  info.line = 214;
  gettimeofday(&info.timestamp, nullptr);
  info.pid = getpid();
  info.tid = info.pid + 7;
  info.maintid = info.pid;
  info.force_console = 0;
  return info;
}

void AdvanceRecordTime(VantrelLoggerInfo_t& info) {
  constexpr suseconds_t kStepMicros = 13;
  info.timestamp.tv_usec += kStepMicros;
  // Carries into the seconds: 999990 + 13 = 1000003 becomes 3 in the next second.
  if (info.timestamp.tv_usec >= 1000000) {
    info.timestamp.tv_usec -= 1000000;
    ++info.timestamp.tv_sec;
  }
}

size_t SampleLineLength() {
  char area[16384];
  VantrelLoggerInfo_t info = SampleInfo();
  size_t total = 0;
  for (size_t i = 0; i < kSampleBodies; ++i) {
    // Each line starts again at offset 0 of the same area, so Length() is that line's length
    // alone.
    PtrBuffer line(area, 0, sizeof(area));
    log_formater(&info, SampleBody(i), line);
    total += line.Length();
  }
  return total / kSampleBodies;
}

const Secp256k1KeyPair& ServerKey() {
  static const Secp256k1KeyPair key = OpenSslKeyPair();
  return key;
}

void ReportLostRecords(benchmark::State& state, uint64_t written,
                       const ScratchDir::Content& content) {
  // Compares first because the difference is unsigned; a surplus of records gives 0 here and is
  // reported as an error below.
  const uint64_t lost = written > content.records ? written - content.records : 0;
  state.counters["lost"] = static_cast<double>(lost);
  if (content.records > written) state.SkipWithError("the files hold more records than written");
  if (content.warnings != 0) state.counters["replaced"] = static_cast<double>(content.warnings);
  if (content.damaged != 0) state.counters["undecodable"] = static_cast<double>(content.damaged);
}

}  // namespace vantrel_bench
