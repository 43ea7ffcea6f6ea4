// Whole-appender writes into scratch directories: the asynchronous path
// (format on the caller's stack, compress and encrypt one line into the
// mapped block buffer; the writer thread moves full blocks to the file) with
// deflate or zstd, with or without a server key and with several writer
// threads, and the synchronous path (one plain block and one file write per
// record).
#include <memory>
#include <string>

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

// Each record is a plain block: compression and key play no part.
void BM_AppenderSyncWrite(benchmark::State& state) { RunWrites(state, kAppenderSync, kZlib, kPlain); }
BENCHMARK(BM_AppenderSyncWrite)->UseRealTime();

}  // namespace
