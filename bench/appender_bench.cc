// Whole-appender writes into scratch directories: the asynchronous path
// (format on the caller's stack, compress and encrypt one line into the
// mapped block buffer; the writer thread moves full blocks to the file) with
// deflate or zstd, with or without a server key and with several writer
// threads, the time single asynchronous writes wait while a block is
// appended to the file, and the synchronous path (one plain block and one
// file write per record).
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "log/src/vantrel_log_config.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

using vantrel_bench::ScratchDir;

enum KeyUse { kPlain = 0, kEncrypted = 1 };

// One open appender over its own scratch directory, for one benchmark run.
// Close() closes and frees it (the last block reaches the file) and returns
// the bytes of log files written.
class OpenAppender {
 public:
  OpenAppender(VantrelAppenderMode mode, int compress, KeyUse key) {
    VantrelLogConfig config;
    config.mode = mode;
    config.logdir = dir_.path() + "/log";
    config.nameprefix = "bench";
    config.compressmode = compress;
    config.compresslevel = 6;
    if (key == kEncrypted) config.pubkey = ServerKey();
    appender_ = VantrelLoggerAppender::NewInstance(config);
  }
  ~OpenAppender() { Close(); }
  OpenAppender(const OpenAppender&) = delete;
  OpenAppender& operator=(const OpenAppender&) = delete;

  VantrelLoggerAppender& appender() { return *appender_; }
  uint64_t Close() {
    VantrelLoggerAppender::Release(appender_);
    return dir_.LogBytes();
  }

 private:
  // One key for the whole program: making it is not what these runs measure.
  static const std::string& ServerKey() {
    static const std::string key = vantrel_bench::ServerPublicKeyHex();
    return key;
  }

  ScratchDir dir_;
  VantrelLoggerAppender* appender_ = nullptr;
};

// Shared by the threads of one run; thread 0 opens it before the timed loop
// (every thread waits at the loop's start) and closes it after (every thread
// has left the loop by then).
std::unique_ptr<OpenAppender> g_open;

void RunWrites(benchmark::State& state, VantrelAppenderMode mode, int compress, KeyUse key) {
  if (state.thread_index() == 0) g_open.reset(new OpenAppender(mode, compress, key));
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  size_t n = static_cast<size_t>(state.thread_index());
  for (auto _ : state) {
    g_open->appender().Write(&info, vantrel_bench::SampleBody(n++));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(vantrel_bench::SampleLineLength()));
  if (state.thread_index() == 0) {
    uint64_t file_bytes = g_open->Close();
    g_open.reset();
    double records = static_cast<double>(state.iterations()) * state.threads();
    state.counters["file B/record"] = static_cast<double>(file_bytes) / records;
  }
}

// Args: compress mode (kZlib or kZstd), KeyUse.
void BM_AppenderAsyncWrite(benchmark::State& state) {
  RunWrites(state, kAppenderAsync, static_cast<int>(state.range(0)),
            static_cast<KeyUse>(state.range(1)));
  state.SetLabel(std::string(state.range(0) == kZstd ? "zstd" : "deflate") +
                 (state.range(1) == kEncrypted ? ", encrypted" : ", plain"));
}
BENCHMARK(BM_AppenderAsyncWrite)
    ->ArgNames({"zstd", "key"})
    ->ArgsProduct({{kZlib, kZstd}, {kPlain, kEncrypted}})
    ->UseRealTime();
BENCHMARK(BM_AppenderAsyncWrite)
    ->ArgNames({"zstd", "key"})
    ->Args({kZstd, kEncrypted})
    ->Args({kZlib, kEncrypted})
    ->ThreadRange(2, 8)
    ->UseRealTime();

// Single-call times of asynchronous writes while blocks go to the file. A
// block stays in the buffer until its append returned, so a write that comes
// during an append waits for it. A flusher thread appends the open block
// every millisecond (FlushSync, as the writer thread does with a full block),
// so that the waits show in the upper percentiles and the maximum.
constexpr int kMaxLatencyThreads = 16;
std::vector<uint32_t> g_latencies_ns[kMaxLatencyThreads];
std::atomic<bool> g_flushing{false};
std::thread g_flusher;
std::atomic<int64_t> g_appends{0};

double PercentileUs(std::vector<uint32_t>& all, double fraction) {
  if (all.empty()) return 0;
  const size_t at = std::min(all.size() - 1, static_cast<size_t>(fraction * all.size()));
  std::nth_element(all.begin(), all.begin() + at, all.end());
  return all[at] / 1000.0;
}

// Args: compress mode (kZlib or kZstd).
void BM_AppenderWriteDuringAppends(benchmark::State& state) {
  const int thread = state.thread_index();
  if (thread == 0) {
    g_open.reset(new OpenAppender(kAppenderAsync, static_cast<int>(state.range(0)), kEncrypted));
    for (std::vector<uint32_t>& slot : g_latencies_ns) slot.clear();
    g_appends = 0;
    g_flushing = true;
    g_flusher = std::thread([] {
      while (g_flushing) {
        g_open->appender().FlushSync();
        ++g_appends;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  size_t n = static_cast<size_t>(thread);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    g_open->appender().Write(&info, vantrel_bench::SampleBody(n++));
    const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    g_latencies_ns[thread].push_back(static_cast<uint32_t>(std::min<int64_t>(UINT32_MAX, took)));
  }
  state.SetItemsProcessed(state.iterations());
  if (thread == 0) {
    g_flushing = false;
    g_flusher.join();
    g_open->Close();
    g_open.reset();
    std::vector<uint32_t> all;
    for (int t = 0; t < state.threads(); ++t) {
      all.insert(all.end(), g_latencies_ns[t].begin(), g_latencies_ns[t].end());
    }
    state.counters["appends"] = static_cast<double>(g_appends.load());
    state.counters["p50 us"] = PercentileUs(all, 0.5);
    state.counters["p99 us"] = PercentileUs(all, 0.99);
    state.counters["p99.9 us"] = PercentileUs(all, 0.999);
    state.counters["max us"] =
        all.empty() ? 0 : *std::max_element(all.begin(), all.end()) / 1000.0;
  }
  state.SetLabel(state.range(0) == kZstd ? "zstd, encrypted" : "deflate, encrypted");
}
BENCHMARK(BM_AppenderWriteDuringAppends)
    ->ArgNames({"zstd"})
    ->Args({kZlib})
    ->Args({kZstd})
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

// Each record is a plain block: compression and key play no part.
void BM_AppenderSyncWrite(benchmark::State& state) { RunWrites(state, kAppenderSync, kZlib, kPlain); }
BENCHMARK(BM_AppenderSyncWrite)->UseRealTime();

}  // namespace
