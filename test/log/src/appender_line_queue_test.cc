// The queue that combines asynchronous appends, with a stand-in for the
// appender's append: writers on several threads, each line appended exactly
// once and each thread's lines in order, no two appends at once, and no
// write returning before its line was appended; with writers that spin and
// with writers that sleep at once, with appends slow enough that combiners
// must pass the role on, and with appends that stop early.
#include "log/src/appender_line_queue.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace {

using vantrel_test::operator<<;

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

}  // namespace
