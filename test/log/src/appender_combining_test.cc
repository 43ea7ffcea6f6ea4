// Asynchronous writes from several threads at once, which one writer at a
// time appends for all: every record of every thread reaches the files once
// and in its thread's order, a flush gets the buffer between two lines of a
// busy combiner and before the only line of a writer on its own, a record
// written from inside the appends becomes the
// recursion notice, and a close that comes while lines wait (or while
// writers keep writing) ends every write.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm/unix/thread/lock.h"
#include "log/src/appender_crash_seam.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_combo.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/case_name.h"
#include "support/console_capture.h"
#include "support/server_key.h"
#include "support/test_record.h"
#include "support/thread_state.h"
#include "support/waiting_lines.h"

namespace vantrel_test {
namespace {

using vantrel_test::operator<<;

constexpr int kThreads = 8;

std::string Tag(int thread) { return "comb" + std::to_string(thread) + "#"; }

// The numbers behind tag, in the order the text holds them.
std::vector<int> MarkedInOrder(const std::string& text, const std::string& tag) {
  std::vector<int> numbers;
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
    numbers.push_back(atoi(text.c_str() + at + tag.size()));
  }
  return numbers;
}

void WriteNumbered(VantrelLoggerAppender& appender, int thread, int from, int to) {
  VantrelLoggerInfo_t info = TestRecord(kLevelInfo, "comb", "appender_combining_test.cc", "Write");
  for (int i = from; i < to; ++i) {
    appender.Write(&info, (Tag(thread) + std::to_string(i) + "# from a thread of many").c_str());
  }
}

// Waits at most `bound` for the future; a write that never ends would
// hang the test, so it stops the process instead.
void ExpectEnds(std::future<void>& done, const char* what,
                std::chrono::seconds bound = std::chrono::seconds(60)) {
  if (done.wait_for(bound) == std::future_status::ready) return;
  ADD_FAILURE() << what << " did not end";
  abort();
}

// Writers 0 to writers - 1 write one record each while the buffer is held
// (as a file append holds it), so that one of them combines and waits for it
// while the others queue; then the buffer is let go and every write ends.
void WriteOneEachBehindAHeldBuffer(VantrelLoggerAppender& appender, const WaitingLineCount& waiting,
                                   int writers) {
  BufferHold hold(appender);
  std::vector<std::future<void>> writes;
  for (int t = 0; t < writers; ++t) {
    writes.push_back(std::async(std::launch::async, [&, t] { WriteNumbered(appender, t, 0, 1); }));
  }
  ASSERT_TRUE(waiting.AtLeast(writers - 1));
  hold.Release();
  for (std::future<void>& write : writes) ExpectEnds(write, "a waiting write");
}

class AppenderCombining : public ::testing::TestWithParam<Combo> {};

// Eight writers and, beside them, a thread that flushes and writes notices
// while the writer thread moves blocks: each thread's records are in the
// files once each and in the order it wrote them. (All of them fit below
// 4/5 of the buffer, so however late the flushes come none is replaced by
// the warning.)
TEST_P(AppenderCombining, RecordsOfEachThreadArriveOnceInTheirOrder) {
  constexpr int kRecords = 500;
  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender =
      VantrelLoggerAppender::NewInstance(ComboConfig(dirs, GetParam(), kAppenderAsync));

  std::atomic<bool> writing{true};
  std::thread flusher([&] {
    for (int round = 0; writing.load(); ++round) {
      appender->FlushSync();
      appender->WriteTips2File("notice %d between the lines", round);
      usleep(2000);
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] { WriteNumbered(*appender, t, 0, kRecords); });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  flusher.join();
  VantrelLoggerAppender::Release(appender);

  const std::string text = DecodedLogs(dirs.log_dir(), DecodeKey(GetParam()));
  EXPECT_EQ(text.find("<undecodable"), std::string::npos);
  for (int t = 0; t < kThreads; ++t) {
    const std::vector<int> numbers = MarkedInOrder(text, Tag(t));
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kRecords)) << "thread " << t;
    for (int i = 0; i < kRecords; ++i) ASSERT_EQ(numbers[i], i) << "thread " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Compressors, AppenderCombining,
                         ::testing::Values(Combo{"Deflate", kZlib, false},
                                           Combo{"DeflateWithKey", kZlib, true},
                                           Combo{"ZstdWithKey", kZstd, true}),
                         [](const ::testing::TestParamInfo<Combo>& info) {
                           return info.param.name;
                         });

// How many of the records "comb<t>#0#" of threads 0 to writers - 1 each
// block of the files holds, for the blocks that hold any.
std::vector<size_t> FirstRecordsPerBlock(const std::string& log_dir, int writers) {
  std::vector<size_t> records_per_block;
  for (const VexaBlock& block : DecodedLogBlocks(log_dir)) {
    size_t records = 0;
    for (int t = 0; t < writers; ++t) {
      records += block.text.find(Tag(t) + "0#") != std::string::npos;
    }
    if (records > 0) records_per_block.push_back(records);
  }
  return records_per_block;
}

// At the first line a combiner takes from another writer (the buffer mutex
// held), starts a flush and waits until it waits for the buffer.
VantrelLoggerAppender* g_flushed_appender = nullptr;
std::thread g_flush;
void FlushAtTheSecondLine(AppenderCrashPoint point) {
  WaitingLineCount::Count(point);
  if (point != kCrashLineOfAnotherWriter || g_flush.joinable()) return;
  g_flush = std::thread([] { g_flushed_appender->FlushSync(); });
  for (int i = 0; i < 20000 && !AppenderTestAccess::BufferWanted(*g_flushed_appender); ++i) {
    usleep(500);
  }
}

// A combiner with a run of waiting lines lets a flush that waits for the
// buffer in after its next line, instead of after the run: the flushed block
// holds the combiner's own line, the next block the lines of the others.
TEST(AppenderCombiningBuffer, AFlushGetsInBetweenTwoLinesOfACombiner) {
  constexpr int kWriters = 6;
  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kCollectOnly));
  appender->FlushSync();  // the opening lines go first
  g_flushed_appender = appender;
  WaitingLineCount waiting;
  SetAppenderCrashSeamForTest(&FlushAtTheSecondLine);

  ASSERT_NO_FATAL_FAILURE(WriteOneEachBehindAHeldBuffer(*appender, waiting, kWriters));
  ASSERT_TRUE(g_flush.joinable());
  g_flush.join();
  appender->FlushSync();
  VantrelLoggerAppender::Release(appender);

  EXPECT_EQ(FirstRecordsPerBlock(dirs.log_dir(), kWriters),
            (std::vector<size_t>{1, kWriters - 1}));
}

// A writer on its own appends batches of one line and takes the buffer
// again within a microsecond of giving it up, before a flush that was woken
// can run. Here the writer waits for the buffer first and a flush behind it,
// so the buffer goes to the writer when it is let go: the writer lets the
// flush in before its line, and the flushed block ends before that line.
TEST(AppenderCombiningBuffer, AFlushGetsInBeforeTheOnlyLineOfAWriter) {
  if (!ThreadStatesShown()) GTEST_SKIP() << "the kernel does not show thread states here";
  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kCollectOnly));
  appender->FlushSync();  // the opening lines go first
  WriteNumbered(*appender, 0, 0, 1);  // the block the flush takes
  std::atomic<pid_t> writer_tid{0}, flusher_tid{0};
  {
    BufferHold hold(*appender);
    std::future<void> write = std::async(std::launch::async, [&] {
      writer_tid = ThisThreadId();
      WriteNumbered(*appender, 1, 0, 1);
    });
    for (int i = 0; i < 20000 && writer_tid.load() == 0; ++i) usleep(500);
    bool ordered = AwaitAsleep(writer_tid.load());
    std::future<void> flush = std::async(std::launch::async, [&] {
      flusher_tid = ThisThreadId();
      appender->FlushSync();
    });
    for (int i = 0; i < 20000 && !AppenderTestAccess::BufferWanted(*appender); ++i) usleep(500);
    ordered = ordered && AppenderTestAccess::BufferWanted(*appender) &&
              AwaitAsleep(flusher_tid.load());
    hold.Release();
    ExpectEnds(write, "the write");
    ExpectEnds(flush, "the flush");
    ASSERT_TRUE(ordered) << "the writer and the flush did not wait in turn";
  }
  appender->FlushSync();
  VantrelLoggerAppender::Release(appender);
  EXPECT_EQ(FirstRecordsPerBlock(dirs.log_dir(), 2), (std::vector<size_t>{1, 1}));
}

// At the first line a combiner takes from another writer (the buffer mutex
// and the role held), writes a record to the same appender, as a failed
// check inside an append would.
VantrelLoggerAppender* g_reentered_appender = nullptr;
std::atomic<bool> g_reentered{false};
void WriteFromInsideTheAppend(AppenderCrashPoint point) {
  WaitingLineCount::Count(point);
  if (point != kCrashLineOfAnotherWriter || g_reentered.exchange(true)) return;
  VantrelLoggerInfo_t info = TestRecord(kLevelError, "comb", "appender_combining_test.cc", "Check");
  g_reentered_appender->Write(&info, "record from inside the append");
}

// A record written on the combining thread from inside its appends neither
// waits for itself nor changes the block under the append: it becomes the
// recursion notice on the console, and every waiting record still arrives.
TEST(AppenderCombiningReentry, ARecordFromInsideTheAppendsBecomesTheNotice) {
  constexpr int kWriters = 4;
  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kCollectOnly));
  g_reentered_appender = appender;
  g_reentered = false;
  ConsoleCapture console;
  WaitingLineCount waiting;
  SetAppenderCrashSeamForTest(&WriteFromInsideTheAppend);

  ASSERT_NO_FATAL_FAILURE(WriteOneEachBehindAHeldBuffer(*appender, waiting, kWriters));
  ASSERT_TRUE(g_reentered.load());
  appender->FlushSync();
  VantrelLoggerAppender::Release(appender);

  const std::string text = DecodedLogs(dirs.log_dir());
  EXPECT_EQ(text.find("<undecodable"), std::string::npos);
  EXPECT_EQ(text.find("record from inside the append"), std::string::npos);
  for (int t = 0; t < kWriters; ++t) EXPECT_NE(text.find(Tag(t) + "0#"), std::string::npos) << t;
  const std::string notice_text = "ERROR!!! zet_vantrel_appender Recursive calls!!!, count:2";
  bool notice = false;
  for (const ConsoleLine& line : console.Lines()) {
    notice = notice || line.text.find(notice_text) != std::string::npos;
  }
  EXPECT_TRUE(notice);
}

// The combiner waits for the buffer (held here, as a file append holds it)
// while the lines of other writers wait behind it, and the close waits for
// these writes. Once the buffer is free every write and the close end, the
// waiting records reach the file before the closing line, and writes after
// the close return at once without being written.
TEST(AppenderCombiningClose, CloseWhileLinesWaitEndsEveryWrite) {
  constexpr int kWriters = 4;
  AppenderLogDirs dirs;
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(dirs.Config(kCollectOnly));
  WaitingLineCount waiting;
  BufferHold hold(*appender);
  std::promise<void> closed;
  std::shared_future<void> closed_future = closed.get_future().share();
  std::vector<std::future<void>> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.push_back(std::async(std::launch::async, [&, t] {
      WriteNumbered(*appender, t, 0, 1);
      if (closed_future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return;
      WriteNumbered(*appender, t, 1, 50);
    }));
  }
  // One of them combines and waits for the buffer; the others wait for it.
  ASSERT_TRUE(waiting.AtLeast(kWriters - 1));
  std::future<void> closing = std::async(std::launch::async, [&] {
    appender->Close();
    closed.set_value();
  });
  ASSERT_TRUE(waiting.CloseWaits());
  hold.Release();

  ExpectEnds(closing, "the close");
  for (std::future<void>& writer : writers) ExpectEnds(writer, "a waiting write");

  const std::string text = DecodedLogs(dirs.log_dir());
  const size_t closing_line = text.find("$$$$$$$$$$");
  ASSERT_NE(closing_line, std::string::npos);
  for (int t = 0; t < kWriters; ++t) {
    const size_t at = text.find(Tag(t) + "0#");
    ASSERT_NE(at, std::string::npos) << "thread " << t;
    EXPECT_LT(at, closing_line) << "thread " << t;
    EXPECT_EQ(text.find(Tag(t) + "1#"), std::string::npos) << "written after the close";
  }
  VantrelLoggerAppender::Release(appender);
}

// Closes that race writers which keep writing, round after round: whatever
// each write meets (its line waiting, appended, or the buffer gone), it ends.
TEST(AppenderCombiningClose, CloseAmidWritersEndsEveryWrite) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    AppenderLogDirs dirs;
    VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(
        dirs.Config(round % 2 == 0 ? kAppenderAsync : kCollectOnly));
    std::atomic<int> written{0};
    std::vector<std::future<void>> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.push_back(std::async(std::launch::async, [&, t] {
        for (int i = 0; i < 400; ++i) {
          WriteNumbered(*appender, t, i, i + 1);
          ++written;
        }
      }));
    }
    while (written.load() < 50 * (round % 4 + 1)) sched_yield();
    std::future<void> closing = std::async(std::launch::async, [&] { appender->Close(); });
    for (std::future<void>& writer : writers) ExpectEnds(writer, "a write racing the close");
    ExpectEnds(closing, "the close");
    VantrelLoggerAppender::Release(appender);
  }
}

}  // namespace
}  // namespace vantrel_test
