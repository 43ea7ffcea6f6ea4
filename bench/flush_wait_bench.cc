// How long one asynchronous Write waits while the writer thread's flush is
// held up by file work: the move of a large day file from the cache
// directory into the log directory (256 MiB), and another process holding
// the day file's append lock for 2 s (as one sharing the log directory does
// while it appends). A thread writes one record per millisecond, as a busy
// application does, and times each Write for as long as the file work lasts.
// Counters: the worst and the median Write, the writes timed, the file work's
// own time, and the records lost (dropped, or replaced by the 4/5 warning),
// counted by decoding the log files after the close.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "log/src/appender_fs.h"
#include "log/src/vantrel_log_config.h"
#include "log/src/zet_vantrel_appender.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

using vantrel_bench::ScratchDir;

constexpr size_t kMoveBytes = size_t{256} << 20;
constexpr int kLockHoldMs = 2000;
constexpr auto kWritePace = std::chrono::milliseconds(1);
const char kTag[] = "paced#";

double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string DaySuffix() {
  const time_t now = time(nullptr);
  tm local = {};
  localtime_r(&now, &local);
  char text[32];
  snprintf(text, sizeof(text), "_%d%02d%02d", 1900 + local.tm_year, 1 + local.tm_mon,
           local.tm_mday);
  return text;
}

// Plenty of room in the cache directory, whatever the machine has.
AppenderSpace RoomyCache(const std::string&) {
  AppenderSpace space;
  space.capacity = space.free = space.available = uintmax_t{1} << 40;
  return space;
}

// Times Writes, one per kWritePace, until done() says the file work ended.
struct WriteTimes {
  std::vector<double> ms;
  int next_id = 0;
};

template <class Done>
void TimeWritesUntil(VantrelLoggerAppender& appender, Done done, WriteTimes* times) {
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  while (!done()) {
    const std::string text = kTag + std::to_string(times->next_id++) + "# " +
                             vantrel_bench::SampleBody(static_cast<size_t>(times->next_id));
    const double start = NowMs();
    appender.Write(&info, text.c_str());
    times->ms.push_back(NowMs() - start);
    std::this_thread::sleep_for(kWritePace);
  }
}

// Records of the paced writer missing from the log files of dir (read from
// skip bytes on in the log file that received the moved file).
long LostRecords(const std::string& log_dir, int written) {
  VexaDecoder decoder;
  std::string text;
  const std::string day = log_dir + "/bench" + DaySuffix() + ".vexa";
  int fd = open(day.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    fstat(fd, &st);
    // The moved bytes are filler: decode only what lies behind them.
    const off_t from = st.st_size > static_cast<off_t>(kMoveBytes) ? static_cast<off_t>(kMoveBytes) : 0;
    std::string bytes(static_cast<size_t>(st.st_size - from), '\0');
    if (pread(fd, &bytes[0], bytes.size(), from) != static_cast<ssize_t>(bytes.size())) bytes.clear();
    close(fd);
    text = decoder.Decode(bytes.data(), bytes.size()).Text();
  }
  std::vector<bool> seen(static_cast<size_t>(written), false);
  for (size_t at = text.find(kTag); at != std::string::npos; at = text.find(kTag, at + 1)) {
    const int id = atoi(text.c_str() + at + sizeof(kTag) - 1);
    if (id >= 0 && id < written) seen[static_cast<size_t>(id)] = true;
  }
  return static_cast<long>(std::count(seen.begin(), seen.end(), false));
}

// The figures of all runs of a case: the worst Write of any run, the
// medians, writes and file work averaged over the runs, the lost records summed.
class Figures {
 public:
  void Add(WriteTimes& times, double work_ms, long lost) {
    std::sort(times.ms.begin(), times.ms.end());
    if (!times.ms.empty()) {
      worst_ms_ = std::max(worst_ms_, times.ms.back());
      median_ms_ += times.ms[times.ms.size() / 2];
    }
    writes_ += static_cast<double>(times.ms.size());
    work_ms_ += work_ms;
    lost_ += lost;
    ++runs_;
  }
  void Report(benchmark::State& state) const {
    const double runs = runs_ > 0 ? runs_ : 1;
    state.counters["worst_write_ms"] = worst_ms_;
    state.counters["median_write_us"] = median_ms_ * 1000 / runs;
    state.counters["writes"] = writes_ / runs;
    state.counters["file_work_ms"] = work_ms_ / runs;
    state.counters["lost"] = static_cast<double>(lost_);
  }

 private:
  double worst_ms_ = 0, median_ms_ = 0, writes_ = 0, work_ms_ = 0;
  long lost_ = 0;
  int runs_ = 0;
};

// Wakes the writer for a block, times the paced Writes until done() says
// the file work ended, closes the appender and adds the run's figures.
template <class Done>
void TimeTheFileWork(VantrelLoggerAppender* appender, const std::string& log_dir, Done done,
                     Figures* figures) {
  WriteTimes times;
  VantrelLoggerInfo_t info = vantrel_bench::SampleInfo();
  appender->Write(&info, "the block the file work comes before");
  const double start = NowMs();
  appender->Flush();
  TimeWritesUntil(*appender, done, &times);
  const double work_ms = NowMs() - start;
  VantrelLoggerAppender::Release(appender);
  figures->Add(times, work_ms, LostRecords(log_dir, times.next_id));
}

VantrelLogConfig ConfigOver(const ScratchDir& dir, bool with_cache) {
  VantrelLogConfig config;
  config.mode = kAppenderAsync;
  config.logdir = dir.path() + "/log";
  config.nameprefix = "bench";
  if (with_cache) {
    config.cachedir = dir.path() + "/cache";
    config.cachedays = 1;
  }
  return config;
}

// The day's file of the cache directory, 256 MiB, waits to be moved: the log
// directory got a file of the day, so the writer's next flush moves it.
void BM_WriteDuringALargeMove(benchmark::State& state) {
  SetFsSpaceProbeForTest(&RoomyCache);
  Figures figures;
  for (auto _ : state) {
    ScratchDir dir;
    const VantrelLogConfig config = ConfigOver(dir, true);
    VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
    appender->FlushSync();
    const std::string cache_file = config.cachedir + "/bench" + DaySuffix() + ".vexa";
    {
      const int fd = open(cache_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      std::vector<char> chunk(1 << 20, 'm');
      for (size_t done = 0; fd >= 0 && done < kMoveBytes; done += chunk.size()) {
        if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
      }
      if (fd >= 0) close(fd);
      const int log_fd = open((config.logdir + "/bench" + DaySuffix() + ".vexa").c_str(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (log_fd >= 0) close(log_fd);
    }
    struct stat st;
    TimeTheFileWork(
        appender, config.logdir, [&] { return stat(cache_file.c_str(), &st) != 0; }, &figures);
  }
  figures.Report(state);
  SetFsSpaceProbeForTest(nullptr);
}
BENCHMARK(BM_WriteDuringALargeMove)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Another process holds the day file's append lock for 2 s while the
// writer's flush wants it.
void BM_WriteWhileAnotherProcessLocksTheDayFile(benchmark::State& state) {
  Figures figures;
  for (auto _ : state) {
    ScratchDir dir;
    const VantrelLogConfig config = ConfigOver(dir, false);
    VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
    appender->FlushSync();
    const std::string day = config.logdir + "/bench" + DaySuffix() + ".vexa";
    int ready[2];
    if (pipe(ready) != 0) {
      state.SkipWithError("no pipe");
      break;
    }
    const pid_t holder = fork();
    if (holder == 0) {
      const int fd = open(day.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0) flock(fd, LOCK_EX);
      if (write(ready[1], "x", 1) != 1) _exit(3);
      usleep(kLockHoldMs * 1000);
      _exit(0);  // the lock goes with the process
    }
    close(ready[1]);
    char c;
    if (read(ready[0], &c, 1) != 1) state.SkipWithError("the holder did not lock");
    close(ready[0]);

    std::atomic<bool> released{false};
    std::thread reaper([&] {
      waitpid(holder, nullptr, 0);
      released = true;
    });
    TimeTheFileWork(appender, config.logdir, [&] { return released.load(); }, &figures);
    reaper.join();
  }
  figures.Report(state);
}
BENCHMARK(BM_WriteWhileAnotherProcessLocksTheDayFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
