// The queue that combines asynchronous appends, with a stand-in for the
// appender's append: writers on several threads, each line appended exactly
// once and each thread's lines in order, no two appends at once, and no
// write returning before its line was appended; with writers that spin and
// with writers that sleep at once, with appends slow enough that combiners
// must pass the role on, and with appends that stop early; and a sleeping
// writer whose wake-up is left to a writer that then takes the role is woken.
#include "log/src/appender_line_queue.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "log/src/appender_crash_seam.h"
#include "support/case_name.h"
#include "support/thread_state.h"

namespace {

using vantrel_test::AwaitAsleep;
using vantrel_test::operator<<;
using vantrel_test::ThisThreadId;
using vantrel_test::ThreadStatesShown;

constexpr int kThreads = 6;

int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The append: records which thread's which line it took, in order.
struct Sink {
  // Busy time per line: long enough and the combiner's turn ends.
  int64_t line_ns = 0;
  // Appends take no lines at all (the appender's block is gone).
  bool take_nothing = false;

  std::vector<std::pair<int, int>> appended;  // (thread, line), in append order
  std::atomic<int> last_line[kThreads];
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};

  Sink() {
    for (std::atomic<int>& last : last_line) last = -1;
  }

  static void Append(void* context, LineBatch& batch) {
    Sink& sink = *static_cast<Sink*>(context);
    if (sink.inside.fetch_add(1) != 0) ++sink.overlaps;
    while (!sink.take_nothing) {
      QueuedLine* line = batch.Next();
      if (line == nullptr) break;
      int thread = -1, index = -1;
      sscanf(line->data(), "%d,%d", &thread, &index);
      sink.appended.emplace_back(thread, index);
      sink.last_line[thread].store(index);
      for (const int64_t until = NowNs() + sink.line_ns; NowNs() < until;) {
      }
    }
    sink.inside.fetch_sub(1);
  }
};

struct QueueCase {
  const char* name;
  int64_t spin_ns;  // the waiters' spin before they sleep
  int64_t line_ns;
  int lines;  // per thread
};


class LineQueueTest : public ::testing::TestWithParam<QueueCase> {
 protected:
  void SetUp() override { previous_spin_ = SetLineQueueSpinNs(GetParam().spin_ns); }
  void TearDown() override { SetLineQueueSpinNs(previous_spin_); }

 private:
  int64_t previous_spin_ = 0;
};

// Runs writers on kThreads threads; counts the writes that returned before
// their line was appended.
int WriteFromThreads(LineQueue& queue, Sink& sink, int lines) {
  std::atomic<int> early{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < lines; ++i) {
        char text[32];
        const int length = snprintf(text, sizeof(text), "%d,%d", t, i);
        QueuedLine line(text, static_cast<size_t>(length), false);
        queue.Append(line, &Sink::Append, &sink);
        if (!sink.take_nothing && sink.last_line[t].load() != i) ++early;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return early.load();
}

TEST_P(LineQueueTest, EachLineOnceInItsThreadsOrderBeforeItsWriteReturns) {
  LineQueue queue;
  Sink sink;
  sink.line_ns = GetParam().line_ns;
  EXPECT_EQ(WriteFromThreads(queue, sink, GetParam().lines), 0);
  EXPECT_EQ(sink.overlaps.load(), 0);

  ASSERT_EQ(sink.appended.size(), static_cast<size_t>(kThreads * GetParam().lines));
  int next[kThreads] = {0};
  for (const auto& [thread, index] : sink.appended) {
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, kThreads);
    ASSERT_EQ(index, next[thread]) << "thread " << thread;
    ++next[thread];
  }
  // Slow appends end turns: whether the role then passes on depends on
  // whether another line is queued at that moment, so it is not asserted;
  // the order and the single appends above hold either way.
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LineQueueTest,
    ::testing::Values(QueueCase{"Spinning", LineQueue::kSpinNs, 0, 3000},
                      QueueCase{"SleepingAtOnce", 0, 0, 1000},
                      QueueCase{"TurnsRunOut", LineQueue::kSpinNs, 40 * 1000, 150},
                      QueueCase{"TurnsRunOutWhileAsleep", 0, 40 * 1000, 150}),
    [](const ::testing::TestParamInfo<QueueCase>& info) { return info.param.name; });

// An append that takes no lines (the appender has no block any more) drops
// them: every write still returns.
TEST(LineQueueDrops, AppendsThatTakeNothingEndEveryWrite) {
  LineQueue queue;
  Sink sink;
  sink.take_nothing = true;
  std::packaged_task<int()> run([&] { return WriteFromThreads(queue, sink, 500); });
  std::future<int> done = run.get_future();
  std::thread runner(std::move(run));
  const bool ended = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!ended) {
    ADD_FAILURE() << "writers still wait for dropped lines";
    abort();  // they would never end; the test cannot go on
  }
  runner.join();
  EXPECT_TRUE(sink.appended.empty());
  EXPECT_EQ(sink.overlaps.load(), 0);
}

// The append of a combiner that keeps the role after its first line until
// the test lets it go on, so that lines queue meanwhile.
struct HoldingSink {
  std::promise<void> holding;
  std::future<void> holding_future = holding.get_future();
  std::promise<void> go_on;
  std::shared_future<void> go_on_future = go_on.get_future().share();
  bool held = false;
  bool let_go = false;
  std::vector<std::string> appended;

  void LetGo() {
    if (!let_go) go_on.set_value();
    let_go = true;
  }
  static void Append(void* context, LineBatch& batch) {
    HoldingSink& sink = *static_cast<HoldingSink*>(context);
    while (QueuedLine* line = batch.Next()) {
      sink.appended.emplace_back(line->data(), line->length());
      if (sink.held) continue;
      sink.held = true;
      sink.holding.set_value();
      sink.go_on_future.wait();
    }
  }
};

// Stops the writer on a thread that asked for it right after its push,
// until released; counts the lines that queued to wait.
class PauseAfterPush {
 public:
  PauseAfterPush() {
    instance_ = this;
    previous_ = SetAppenderCrashSeamForTest(&Seam);
  }
  ~PauseAfterPush() {
    Release();
    SetAppenderCrashSeamForTest(previous_);
    instance_ = nullptr;
  }
  PauseAfterPush(const PauseAfterPush&) = delete;
  PauseAfterPush& operator=(const PauseAfterPush&) = delete;

  static void PauseThisThread() { tls_pause_ = true; }
  bool AwaitPaused() {
    return paused_future_.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  bool AwaitQueued(int count) const {
    for (int i = 0; i < 20000 && queued_.load() < count; ++i) usleep(500);
    return queued_.load() >= count;
  }
  void Release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  static void Seam(AppenderCrashPoint point) {
    if (point == kCrashLineQueued) ++instance_->queued_;
    if (point != kCrashLinePushed || !tls_pause_) return;
    tls_pause_ = false;
    instance_->paused_.set_value();
    instance_->release_future_.wait();
  }

  static PauseAfterPush* instance_;
  static thread_local bool tls_pause_;
  AppenderCrashSeam previous_ = nullptr;
  std::atomic<int> queued_{0};
  std::promise<void> paused_;
  std::future<void> paused_future_ = paused_.get_future();
  std::promise<void> release_;
  std::shared_future<void> release_future_ = release_.get_future().share();
  bool released_ = false;
};
PauseAfterPush* PauseAfterPush::instance_ = nullptr;
thread_local bool PauseAfterPush::tls_pause_ = false;

// The waiters' spin and sleep slice for one test, restored after it.
class ScopedWaits {
 public:
  ScopedWaits(int64_t spin_ns, int64_t slice_ns)
      : spin_ns_(SetLineQueueSpinNs(spin_ns)), slice_ns_(SetLineQueueSleepSliceNs(slice_ns)) {}
  ~ScopedWaits() {
    SetLineQueueSpinNs(spin_ns_);
    SetLineQueueSleepSliceNs(slice_ns_);
  }
  ScopedWaits(const ScopedWaits&) = delete;
  ScopedWaits& operator=(const ScopedWaits&) = delete;

 private:
  int64_t spin_ns_, slice_ns_;
};

bool EndsWithin(std::future<void>& done, std::chrono::seconds bound) {
  return done.wait_for(bound) == std::future_status::ready;
}

// A combiner appends the line of a sleeping writer and then that of a writer
// that stands between its push and its second try for the role; it leaves
// the sleeper to that writer to wake, since that one is awake. The writer
// then takes the role the combiner gave up, and must wake the sleeper
// before it combines: the sleep is lengthened here, so a sleeper left
// asleep shows instead of looking again after its slice.
TEST(LineQueueWakes, AWriterAppendedBeforeItsSecondTryWakesTheSleeperLeftToIt) {
  if (!ThreadStatesShown()) GTEST_SKIP() << "the kernel does not show thread states here";
  ScopedWaits waits(0, int64_t{30} * 1000 * 1000 * 1000);  // sleep at once, and long
  LineQueue queue;
  HoldingSink sink;
  PauseAfterPush pause;
  auto write = [&](const char* text, bool pause_after_push, std::atomic<pid_t>* tid) {
    return std::async(std::launch::async, [&queue, &sink, text, pause_after_push, tid] {
      if (tid != nullptr) *tid = ThisThreadId();
      if (pause_after_push) PauseAfterPush::PauseThisThread();
      QueuedLine line(text, strlen(text), false);
      queue.Append(line, &HoldingSink::Append, &sink);
    });
  };

  std::atomic<pid_t> sleeper_tid{0};
  std::future<void> combiner = write("combiner", false, nullptr);
  bool set_up = EndsWithin(sink.holding_future, std::chrono::seconds(10));
  std::future<void> sleeper = write("sleeper", false, &sleeper_tid);
  set_up = set_up && pause.AwaitQueued(1) && AwaitAsleep(sleeper_tid.load());
  std::future<void> late = write("late", true, nullptr);
  set_up = set_up && pause.AwaitPaused();
  EXPECT_TRUE(set_up) << "the combiner, the sleeper and the late writer did not line up";

  sink.LetGo();  // appends the sleeper's line and the late one's, then gives the role up
  EXPECT_TRUE(EndsWithin(combiner, std::chrono::seconds(10))) << "the combiner";
  pause.Release();
  EXPECT_TRUE(EndsWithin(late, std::chrono::seconds(10))) << "the late writer";
  EXPECT_TRUE(EndsWithin(sleeper, std::chrono::seconds(10))) << "the sleeper was not woken";
  // (Failing, the sleeper ends when its lengthened sleep runs out.)
  sleeper.wait();
  late.wait();
  combiner.wait();
  EXPECT_EQ(sink.appended, (std::vector<std::string>{"combiner", "sleeper", "late"}));
}

}  // namespace
