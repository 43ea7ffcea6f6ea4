// Whole-appender writes into scratch directories: the asynchronous path
// (format on the caller's stack, compress and encrypt one line into the
// mapped block buffer; the writer thread moves full blocks to the file) with
// deflate or zstd, with or without a server key, beside its floor (the work
// the format itself requires) on one thread, with 1 to 8 writer threads
// (against one thread in the same run) and with several spins of a waiting
// writer, the time single asynchronous writes wait while a block is appended
// to the file, and the synchronous path (one plain block and one file write
// per record).
#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "bench/write_floor.h"
#include "log/src/appender_line_queue.h"
#include "log/src/vantrel_log_config.h"
#include "log/src/zet_vantrel_appender.h"

namespace {

using vantrel_bench::ScratchDir;

enum KeyUse { kPlain = 0, kEncrypted = 1 };

constexpr int kZstdLevel = 6;  // the appender's default level

// One key for the whole program: making it is not what these runs measure.
const std::string& ServerKey() {
  static const std::string key = vantrel_bench::ServerKey().PublicHex();
  return key;
}

// One open appender over its own scratch directory, for one benchmark run.
// Close() closes and frees it (the last block reaches the file) and returns
// the bytes of log files written; ReportLost() closes it too and reports
// how many of the records written the files lack.
class OpenAppender {
 public:
  OpenAppender(VantrelAppenderMode mode, int compress, KeyUse key) {
    VantrelLogConfig config;
    config.mode = mode;
    config.logdir = dir_.path() + "/log";
    config.nameprefix = "bench";
    config.compressmode = compress;
    config.compresslevel = kZstdLevel;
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
  void ReportLost(benchmark::State& state, uint64_t written) {
    Close();
    vantrel_bench::ReportLostRecords(state, written, Logs());
  }
  // What the files hold; after Close().
  ScratchDir::Content Logs() const { return dir_.ReadLogs(); }

 private:
  ScratchDir dir_;
  VantrelLoggerAppender* appender_ = nullptr;
};

std::string CaseLabel(int compress, KeyUse key) {
  return std::string(compress == kZstd ? "zstd" : "deflate") +
         (key == kEncrypted ? ", encrypted" : ", plain");
}

double SteadyNs() {
  return std::chrono::duration<double, std::nano>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall and calling-thread CPU time, in nanoseconds, summed over the laps
// it timed.
class LapTimer {
 public:
  void Start() {
    wall_start_ = WallNs();
    cpu_start_ = CpuNs();
  }
  // The lap's wall time in seconds.
  double Stop() {
    const double wall = WallNs() - wall_start_;
    wall_ += wall;
    cpu_ += CpuNs() - cpu_start_;
    return wall / 1e9;
  }
  double wall() const { return wall_; }
  double cpu() const { return cpu_; }

 private:
  static double WallNs() { return SteadyNs(); }
  static double CpuNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
  }

  double wall_start_ = 0, cpu_start_ = 0, wall_ = 0, cpu_ = 0;
};

// One thread against the floor (write_floor.h): each iteration formats,
// compresses and encrypts kBatch records as the floor, then writes the same
// kBatch records through the appender; only the appender's time is the
// iteration's. Interleaving them in batches lets both see the same machine.
// Counters: ns/record of each (wall time) and x_floor, the appender's time
// over the floor's; "x_floor cpu" is the same ratio of the calling thread's
// CPU time, which waits and preemption on a busy machine do not swell.
constexpr int kBatch = 1024;

void BM_AppenderAsyncWrite(benchmark::State& state) {
  const int compress = static_cast<int>(state.range(0));
  const KeyUse key = static_cast<KeyUse>(state.range(1));
  vantrel_bench::WriteFloor floor(compress, kZstdLevel, key == kEncrypted ? ServerKey() : "");
  OpenAppender open(kAppenderAsync, compress, key);
  VantrelLoggerInfo_t floor_info = vantrel_bench::SampleInfo();
  VantrelLoggerInfo_t info = floor_info;
  size_t floor_n = 0, n = 0;
  LapTimer floor_time, appender_time;
  for (auto _ : state) {
    floor_time.Start();
    for (int i = 0; i < kBatch; ++i) {
      vantrel_bench::AdvanceRecordTime(floor_info);
      if (!floor.Record(floor_info, vantrel_bench::SampleBody(floor_n++))) {
        state.SkipWithError("the floor's compressor failed");
      }
    }
    floor_time.Stop();
    appender_time.Start();
    for (int i = 0; i < kBatch; ++i) {
      vantrel_bench::AdvanceRecordTime(info);
      open.appender().Write(&info, vantrel_bench::SampleBody(n++));
    }
    state.SetIterationTime(appender_time.Stop());
  }
  const double records = static_cast<double>(state.iterations()) * kBatch;
  state.counters["ns/record"] = appender_time.wall() / records;
  state.counters["floor ns/record"] = floor_time.wall() / records;
  state.counters["x_floor"] = appender_time.wall() / floor_time.wall();
  state.counters["x_floor cpu"] = appender_time.cpu() / floor_time.cpu();
  state.counters["file B/record"] = static_cast<double>(open.Close()) / records;
  open.ReportLost(state, n);
  state.SetItemsProcessed(static_cast<int64_t>(records));
  state.SetBytesProcessed(static_cast<int64_t>(records) *
                          static_cast<int64_t>(vantrel_bench::SampleLineLength()));
  state.SetLabel(CaseLabel(compress, key));
}
BENCHMARK(BM_AppenderAsyncWrite)
    ->ArgNames({"zstd", "key"})
    ->ArgsProduct({{kZlib, kZstd}, {kPlain, kEncrypted}})
    ->UseManualTime();

// Shared by the threads of one run; thread 0 opens it before the timed loop
// (every thread waits at the loop's start) and closes it after (every thread
// has left the loop by then).
std::unique_ptr<OpenAppender> g_open;

// Counter "records/s": the records of all threads over thread 0's wall time
// in the loop, which every thread enters and leaves together.
void RunWrites(benchmark::State& state, VantrelAppenderMode mode, int compress, KeyUse key) {
  if (state.thread_index() == 0) g_open.reset(new OpenAppender(mode, compress, key));
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  size_t n = static_cast<size_t>(state.thread_index());
  LapTimer loop;
  bool started = false;
  for (auto _ : state) {
    if (!started) {
      loop.Start();
      started = true;
    }
    vantrel_bench::AdvanceRecordTime(info);
    g_open->appender().Write(&info, vantrel_bench::SampleBody(n++));
  }
  const double seconds = loop.Stop();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(vantrel_bench::SampleLineLength()));
  if (state.thread_index() == 0) {
    uint64_t file_bytes = g_open->Close();
    double records = static_cast<double>(state.iterations()) * state.threads();
    g_open->ReportLost(state, static_cast<uint64_t>(records));
    g_open.reset();
    state.counters["file B/record"] = static_cast<double>(file_bytes) / records;
    state.counters["records/s"] = records / seconds;
  }
}

// A crew of writer threads over one appender that writes in laps: in each
// lap the first `writers` threads write as fast as they can until the lap
// ends, and the records written while all of them run are counted over a
// window of fixed length (so the lap's start and end, when fewer threads
// run, count for nothing). Records carry the time of the call and bodies in
// an order of each thread's own, as an application's threads would write
// them.
class WriterCrew {
 public:
  WriterCrew(int threads, VantrelLoggerAppender& appender)
      : appender_(appender), counts_(static_cast<size_t>(threads)) {
    for (int t = 0; t < threads; ++t) threads_.emplace_back([this, t] { Work(t); });
  }
  ~WriterCrew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  WriterCrew(const WriterCrew&) = delete;
  WriterCrew& operator=(const WriterCrew&) = delete;

  struct Window {
    double records = 0, seconds = 0;
  };

  // Writes that returned, over all laps so far.
  uint64_t Written() const { return Written(static_cast<int>(counts_.size())); }

  // One lap of `writers` threads; what they wrote in a window of `window`
  // once all of them were writing.
  Window Lap(int writers, std::chrono::microseconds window) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      writers_ = writers;
      writing_ = 0;
      running_ = writers;
      lap_ended_ = false;
      ++lap_;
    }
    start_.notify_all();
    while (writing_.load() < writers) std::this_thread::yield();
    const uint64_t first = Written(writers);
    const double start = SteadyNs();
    std::this_thread::sleep_for(window);
    const uint64_t last = Written(writers);
    const double end = SteadyNs();
    std::unique_lock<std::mutex> lock(mutex_);
    lap_ended_ = true;
    done_.wait(lock, [this] { return running_ == 0; });
    return Window{static_cast<double>(last - first), (end - start) / 1e9};
  }

 private:
  // One thread's count of returned writes, on a cache line of its own.
  struct alignas(64) Count {
    std::atomic<uint64_t> written{0};
  };

  uint64_t Written(int writers) const {
    uint64_t total = 0;
    for (int t = 0; t < writers; ++t) total += counts_[t].written.load(std::memory_order_relaxed);
    return total;
  }

  void Work(int thread) {
    VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
    std::minstd_rand body(static_cast<uint32_t>(thread) + 1);
    std::atomic<uint64_t>& written = counts_[thread].written;
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        start_.wait(lock, [&] { return stop_ || (lap_ != seen && thread < writers_); });
        if (stop_) return;
        seen = lap_;
      }
      ++writing_;
      while (!lap_ended_.load(std::memory_order_relaxed)) {
        gettimeofday(&info.timestamp, nullptr);
        appender_.Write(&info, vantrel_bench::SampleBody(body()));
        written.fetch_add(1, std::memory_order_relaxed);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) done_.notify_one();
    }
  }

  VantrelLoggerAppender& appender_;
  std::vector<Count> counts_;  // each thread's own
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  uint64_t lap_ = 0;
  int writers_ = 0, running_ = 0;
  std::atomic<int> writing_{0};
  std::atomic<bool> lap_ended_{false};
  bool stop_ = false;
};

// Laps of `threads` writer threads on one appender. Counter "records/s":
// the records of all threads per second of wall time while all of them
// write. With more than one thread, each iteration runs a lap of one thread
// and then a lap of all, so both see the same machine: "1 thread records/s"
// is the single thread's, and x_1_thread the ratio of the two.
constexpr std::chrono::microseconds kWindow(20000);

void RunLaps(benchmark::State& state, int compress, KeyUse key, int threads) {
  OpenAppender open(kAppenderAsync, compress, key);
  WriterCrew::Window all, one;
  uint64_t written = 0;
  {
    WriterCrew crew(threads, open.appender());
    for (auto _ : state) {
      if (threads > 1) {
        const WriterCrew::Window lap = crew.Lap(1, kWindow);
        one.records += lap.records;
        one.seconds += lap.seconds;
      }
      const WriterCrew::Window lap = crew.Lap(threads, kWindow);
      all.records += lap.records;
      all.seconds += lap.seconds;
      state.SetIterationTime(lap.seconds);
    }
    written = crew.Written();
  }
  const double all_rate = all.records / all.seconds;
  state.counters["records/s"] = all_rate;
  if (threads > 1) {
    const double one_rate = one.records / one.seconds;
    state.counters["1 thread records/s"] = one_rate;
    state.counters["x_1_thread"] = all_rate / one_rate;
  }
  state.SetItemsProcessed(static_cast<int64_t>(all.records));
  open.ReportLost(state, written);
}

// 1, 2, 4 and 8 writer threads. Args: compress mode, KeyUse, threads.
void BM_AppenderAsyncThreads(benchmark::State& state) {
  const int compress = static_cast<int>(state.range(0));
  const KeyUse key = static_cast<KeyUse>(state.range(1));
  RunLaps(state, compress, key, static_cast<int>(state.range(2)));
  state.SetLabel(CaseLabel(compress, key));
}
BENCHMARK(BM_AppenderAsyncThreads)
    ->ArgNames({"zstd", "key", "threads"})
    ->ArgsProduct({{kZstd, kZlib}, {kEncrypted, kPlain}, {1, 2, 4, 8}})
    ->UseManualTime();

// How long a writer whose line waits spins before it sleeps, against
// sleeping at once (spin 0), with 8 encrypted writer threads. Args: compress
// mode, spin in microseconds.
void BM_AppenderThreadsBySpin(benchmark::State& state) {
  const int compress = static_cast<int>(state.range(0));
  const int64_t spin_us = state.range(1);
  const int64_t previous = SetLineQueueSpinNs(spin_us * 1000);
  RunLaps(state, compress, kEncrypted, 8);
  SetLineQueueSpinNs(previous);
  state.SetLabel(CaseLabel(compress, kEncrypted) + ", spin " + std::to_string(spin_us) + " us");
}
BENCHMARK(BM_AppenderThreadsBySpin)
    ->ArgNames({"zstd", "spin_us"})
    ->ArgsProduct({{kZstd, kZlib}, {0, 20, 50, 100}})
    ->UseManualTime();

// Single-call times of asynchronous writes while blocks go to the file. A
// block stays in the buffer until its append returned, so a write that comes
// during an append waits for it. A flusher thread appends the open block
// every millisecond (FlushSync, as the writer thread does with a full block),
// so that the waits show in the upper percentiles and the maximum; the
// flusher's own calls ("flush" counters) show how long it waits for the
// buffer among the writes, beside its append.
constexpr int kMaxLatencyThreads = 16;
std::vector<uint32_t> g_latencies_ns[kMaxLatencyThreads];
std::vector<uint32_t> g_flush_ns;
std::atomic<bool> g_flushing{false};
std::thread g_flusher;

uint32_t NsSince(std::chrono::steady_clock::time_point start) {
  const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  return static_cast<uint32_t>(std::min<int64_t>(UINT32_MAX, took));
}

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
    g_flush_ns.clear();
    g_flushing = true;
    g_flusher = std::thread([] {
      while (g_flushing) {
        const auto start = std::chrono::steady_clock::now();
        g_open->appender().FlushSync();
        g_flush_ns.push_back(NsSince(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  size_t n = static_cast<size_t>(thread);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    g_open->appender().Write(&info, vantrel_bench::SampleBody(n++));
    g_latencies_ns[thread].push_back(NsSince(start));
  }
  state.SetItemsProcessed(state.iterations());
  if (thread == 0) {
    g_flushing = false;
    g_flusher.join();
    std::vector<uint32_t> all;
    for (int t = 0; t < state.threads(); ++t) {
      all.insert(all.end(), g_latencies_ns[t].begin(), g_latencies_ns[t].end());
    }
    g_open->ReportLost(state, all.size());
    g_open.reset();
    state.counters["appends"] = static_cast<double>(g_flush_ns.size());
    state.counters["flush p50 us"] = PercentileUs(g_flush_ns, 0.5);
    state.counters["flush max us"] =
        g_flush_ns.empty() ? 0 : *std::max_element(g_flush_ns.begin(), g_flush_ns.end()) / 1000.0;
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

// Whole runs of 200,000 records written flat out from 1, 4 or 8 threads into
// a fresh asynchronous appender, each run read back from its files: the
// writer thread, woken at a third of the block, must take the block out
// before it reaches 4/5, where records become the warning line, so none may
// be missing. Three runs per case. Counters: "lost" over the case's runs
// (of them "replaced" by the warning, when any), "runs with loss", "largest
// payload" (bytes of the largest block in the files; 4/5 of the buffer is
// 122880) and records/s over the writing.
// Args: compress mode, KeyUse, threads.
constexpr int kRunRecords = 200000;

void BM_AppenderKeepsEveryRecord(benchmark::State& state) {
  const int compress = static_cast<int>(state.range(0));
  const KeyUse key = static_cast<KeyUse>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  double lost = 0, runs_with_loss = 0, largest_payload = 0, seconds = 0, replaced = 0;
  double undecodable = 0;
  for (auto _ : state) {
    OpenAppender open(kAppenderAsync, compress, key);
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([&, t] {
        VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
        ++ready;
        while (ready.load() < threads) std::this_thread::yield();
        for (size_t i = t; i < kRunRecords; i += threads) {
          vantrel_bench::AdvanceRecordTime(info);
          open.appender().Write(&info, vantrel_bench::SampleBody(i));
        }
      });
    }
    const double start = SteadyNs();
    for (std::thread& writer : writers) writer.join();
    const double run_seconds = (SteadyNs() - start) / 1e9;
    state.SetIterationTime(run_seconds);
    seconds += run_seconds;
    open.Close();
    const ScratchDir::Content content = open.Logs();
    const double run_lost = static_cast<double>(kRunRecords) - static_cast<double>(content.records);
    lost += run_lost;
    runs_with_loss += run_lost != 0;
    largest_payload = std::max(largest_payload, static_cast<double>(content.largest_payload));
    replaced += static_cast<double>(content.warnings);
    undecodable += static_cast<double>(content.damaged);
  }
  state.counters["lost"] = lost;
  state.counters["runs with loss"] = runs_with_loss;
  state.counters["largest payload"] = largest_payload;
  state.counters["records/s"] = static_cast<double>(state.iterations()) * kRunRecords / seconds;
  if (replaced != 0) state.counters["replaced"] = replaced;
  if (undecodable != 0) state.counters["undecodable"] = undecodable;
  state.SetLabel(CaseLabel(compress, key) + ", " + std::to_string(threads) + " threads");
}
BENCHMARK(BM_AppenderKeepsEveryRecord)
    ->ArgNames({"zstd", "key", "threads"})
    ->ArgsProduct({{kZlib, kZstd}, {kPlain, kEncrypted}, {1, 4, 8}})
    ->Iterations(3)
    ->UseManualTime();

// Each record is a plain block: compression and key play no part.
void BM_AppenderSyncWrite(benchmark::State& state) { RunWrites(state, kAppenderSync, kZlib, kPlain); }
BENCHMARK(BM_AppenderSyncWrite)->UseRealTime();

}  // namespace
