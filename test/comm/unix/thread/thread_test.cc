// Thread: one run per start, restart after the end, join and its refusals,
// the detaching destructor, the delayed one-shot task and failed creation.
#include "comm/unix/thread/thread.h"

#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/assert_reports.h"

// Fault injection: while g_failing_creations is above 0, thread creation
// fails with EAGAIN (one failure per call). Otherwise the platform's
// pthread_create runs.
namespace {
std::atomic<int> g_failing_creations{0};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  int failing = g_failing_creations.load();
  while (failing > 0 && !g_failing_creations.compare_exchange_weak(failing, failing - 1)) {
  }
  if (failing > 0) return EAGAIN;
  return real(thread, attr, routine, arg);
}

namespace {

using vantrel_test::Report;
using vantrel_test::ReportsWhile;

const char kUnit[] = "comm/unix/thread/thread";
// An upper bound for events that a correct implementation delivers at once.
constexpr std::chrono::seconds kSafety(20);

using Clock = std::chrono::steady_clock;

// Shared by a work and the test. The token lives inside the functor copy that
// the Thread holds, so `gone` tells when and on which thread it was destroyed.
struct Probe {
  std::atomic<int> runs{0};
  std::promise<std::thread::id> gone;
  std::promise<void> release;  // the work waits for it when blocking
  std::shared_future<void> release_future{release.get_future().share()};
  std::atomic<bool> blocking{false};
  std::promise<std::thread::id> ran;  // set by the first run
};

struct Token {
  explicit Token(Probe* p) : probe(p) {}
  ~Token() { probe->gone.set_value(std::this_thread::get_id()); }
  Probe* probe;
};

// The work: counts its runs and blocks until released when asked to.
std::function<void()> Work(Probe* probe, std::string* text_seen = nullptr,
                           std::string bound_text = "") {
  auto token = std::make_shared<Token>(probe);
  return [token, probe, text_seen, bound_text] {
    if (probe->runs.fetch_add(1) == 0) probe->ran.set_value(std::this_thread::get_id());
    if (text_seen != nullptr) *text_seen = bound_text;
    if (probe->blocking) probe->release_future.wait();
  };
}

TEST(ThreadTest, StartRunsTheWorkOnceWhileItRuns) {
  Probe probe;
  probe.blocking = true;
  std::vector<Report> reports = ReportsWhile([&] {
    Thread thread(Work(&probe));
    EXPECT_FALSE(thread.isrunning());
    ASSERT_EQ(0, thread.start());
    EXPECT_TRUE(thread.isrunning());
    ASSERT_EQ(std::future_status::ready, probe.ran.get_future().wait_for(kSafety));
    // Concurrent starts while the work runs start nothing.
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i) starters.emplace_back([&] { EXPECT_EQ(0, thread.start()); });
    for (auto& s : starters) s.join();
    probe.release.set_value();
    EXPECT_EQ(0, thread.join());
    EXPECT_FALSE(thread.isrunning());
    EXPECT_EQ(1, probe.runs);
  });
  EXPECT_TRUE(reports.empty());
}

TEST(ThreadTest, EndedWorkRunsAgainOnANewThread) {
  Probe probe;
  std::vector<Report> reports = ReportsWhile([&] {
    Thread thread(Work(&probe));
    for (int round = 1; round <= 3; ++round) {
      ASSERT_EQ(0, thread.start());
      // Round 2 is not joined: the next start detaches the ended thread.
      if (round != 2) EXPECT_EQ(0, thread.join());
      while (thread.isrunning()) std::this_thread::yield();
      EXPECT_EQ(round, probe.runs);
    }
  });
  EXPECT_TRUE(reports.empty());
}

TEST(ThreadTest, JoinWithoutAThreadReturnsAtOnce) {
  Probe probe;
  Thread thread(Work(&probe));
  std::vector<Report> reports = ReportsWhile([&] { EXPECT_EQ(0, thread.join()); });
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(0, probe.runs);
}

TEST(ThreadTest, SecondJoinIsReportedAndReturnsZero) {
  Probe probe;
  Thread thread(Work(&probe));
  ASSERT_EQ(0, thread.start());
  EXPECT_EQ(0, thread.join());
  std::vector<Report> reports = ReportsWhile([&] { EXPECT_EQ(0, thread.join()); });
  EXPECT_EQ((std::vector<Report>{{kUnit, 291, "join", "!runable_ref_->isjoined", ""}}), reports);
}

TEST(ThreadTest, JoinFromTheWorkItselfIsRefused) {
  std::promise<int> result;
  Thread* self = nullptr;
  Thread thread([&] { result.set_value(self->join()); });
  self = &thread;
  ASSERT_EQ(0, thread.start());
  std::future<int> f = result.get_future();
  ASSERT_EQ(std::future_status::ready, f.wait_for(kSafety));
  EXPECT_EQ(EDEADLK, f.get());
  EXPECT_EQ(0, thread.join());
}

TEST(ThreadTest, SecondJoinerWhileTheFirstWaitsIsRefused) {
  Probe probe;
  probe.blocking = true;
  Thread thread(Work(&probe));
  ASSERT_EQ(0, thread.start());
  vantrel_test::RecordCapture capture;
  // Both join while the work blocks: one waits, the other must come back.
  std::promise<int> results[2];
  std::atomic<int> returned{0};
  std::promise<void> one_back;
  std::vector<std::thread> joiners;
  for (auto& result : results) {
    joiners.emplace_back([&] {
      int ret = thread.join();
      result.set_value(ret);
      if (returned.fetch_add(1) == 0) one_back.set_value();
    });
  }
  ASSERT_EQ(std::future_status::ready, one_back.get_future().wait_for(kSafety));
  probe.release.set_value();
  for (auto& j : joiners) j.join();
  std::vector<int> got = {results[0].get_future().get(), results[1].get_future().get()};
  std::sort(got.begin(), got.end());
  EXPECT_EQ((std::vector<int>{0, EINVAL}), got);
  EXPECT_EQ((std::vector<Report>{{kUnit, 291, "join", "!runable_ref_->isjoined", ""}}),
            vantrel_test::ReportsOf(capture));
}

TEST(ThreadTest, JoinOfAThreadMarkedForOutsideJoinIsReportedAndStillWaits) {
  // Marked joined at its start, such a thread is never detached here, so a
  // join that refused to wait would leave it unjoined for ever.
  Probe probe;
  probe.blocking = true;
  Thread thread(Work(&probe), nullptr, true);
  ASSERT_EQ(0, thread.start());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets join reach its wait
    probe.release.set_value();
  });
  int ret = -1;
  std::vector<Report> reports = ReportsWhile([&] { ret = thread.join(); });
  releaser.join();
  EXPECT_EQ(0, ret);
  EXPECT_FALSE(thread.isrunning());
  EXPECT_EQ((std::vector<Report>{{kUnit, 290, "join", "!outside_join_", ""},
                                 {kUnit, 291, "join", "!runable_ref_->isjoined", ""}}),
            reports);
}

TEST(ThreadTest, NeverStartedThreadFreesTheWorkAtOnce) {
  Probe probe;
  std::future<std::thread::id> gone = probe.gone.get_future();
  std::vector<Report> reports = ReportsWhile([&] { Thread thread(Work(&probe)); });
  ASSERT_EQ(std::future_status::ready, gone.wait_for(std::chrono::seconds(0)));
  EXPECT_EQ(std::this_thread::get_id(), gone.get());
  EXPECT_TRUE(reports.empty());
}

TEST(ThreadTest, DestroyingARunningThreadDetachesIt) {
  Probe probe;
  probe.blocking = true;
  std::future<std::thread::id> gone = probe.gone.get_future();
  std::future<std::thread::id> ran = probe.ran.get_future();
  std::vector<Report> reports = ReportsWhile([&] {
    {
      Thread thread(Work(&probe));
      ASSERT_EQ(0, thread.start());
      ASSERT_EQ(std::future_status::ready, ran.wait_for(kSafety));
    }  // returns while the work still waits
    EXPECT_EQ(std::future_status::timeout, gone.wait_for(std::chrono::seconds(0)));
    probe.release.set_value();
    ASSERT_EQ(std::future_status::ready, gone.wait_for(kSafety));
  });
  // The work, with what it holds, is freed by its own thread at its end.
  std::thread::id worker = ran.get();
  EXPECT_NE(std::this_thread::get_id(), worker);
  EXPECT_EQ(worker, gone.get());
  EXPECT_EQ(1, probe.runs);
  EXPECT_TRUE(reports.empty());
}

TEST(ThreadTest, DelayedTaskRunsOnceAfterItsDelayAndFreesItsTexts) {
  for (int64_t delay : {0, 40, 1100}) {
    SCOPED_TRACE(delay);
    Probe probe;
    std::string seen;
    std::future<std::thread::id> gone = probe.gone.get_future();
    std::future<std::thread::id> ran = probe.ran.get_future();
    Clock::time_point begin = Clock::now();
    std::vector<Report> reports = ReportsWhile([&] {
      {
        std::string directory = "/some/log/dir";
        Thread task(Work(&probe, &seen, directory));
        EXPECT_EQ(0, task.start_after(delay));
      }  // the task goes on alone
      ASSERT_EQ(std::future_status::ready, gone.wait_for(kSafety));
    });
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count(),
              delay);
    EXPECT_EQ(1, probe.runs);
    EXPECT_EQ("/some/log/dir", seen);  // the bound copy outlived the caller's text
    // Whoever lets go last frees the work: after a delay that is the task
    // itself; with none, the task may end before its starter lets go.
    if (delay > 0) EXPECT_EQ(ran.get(), gone.get());
    EXPECT_TRUE(reports.empty());
  }
}

TEST(ThreadTest, JoinWaitsForADelayedStart) {
  Probe probe;
  Thread task(Work(&probe));
  ASSERT_EQ(0, task.start_after(30));
  EXPECT_TRUE(task.isrunning());
  EXPECT_EQ(0, task.start_after(30));  // already started: nothing more
  EXPECT_EQ(0, task.join());
  EXPECT_EQ(1, probe.runs);
}

TEST(ThreadTest, FailedCreationIsReportedAndALaterStartSucceeds) {
  struct Case {
    const char* name;
    bool delayed;
    int line;
  } cases[] = {{"start", false, 174}, {"start_after", true, 230}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe;
    Thread thread(Work(&probe));
    auto start = [&] { return c.delayed ? thread.start_after(1) : thread.start(); };
    g_failing_creations = 1;
    std::vector<Report> reports = ReportsWhile([&] { EXPECT_EQ(EAGAIN, start()); });
    EXPECT_EQ((std::vector<Report>{{kUnit, c.line, c.name, "0 == ret", ""}}), reports);
    EXPECT_FALSE(thread.isrunning());
    EXPECT_EQ(0, thread.join());  // nothing to wait for
    reports = ReportsWhile([&] {
      EXPECT_EQ(0, start());
      EXPECT_EQ(0, thread.join());
    });
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(1, probe.runs);
  }
}

}  // namespace
