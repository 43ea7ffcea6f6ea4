// Many threads write through the default logger and through named instances
// while other threads keep opening and closing them. Afterwards every record
// whose write returned while its appender was open is in that appender's
// files exactly once, no record appears twice or in the wrong files, the
// files decode, and nothing deadlocked on the way.
//
// Who knows that an appender was open: each target (the default logger or one
// named instance) has a test-side reader-writer lock. A writer holds it shared
// around one write and writes only while the target is open; the target's
// life thread holds it exclusively around the open and around the close. So
// writes run in parallel with one another, with writes to other targets and
// with the opens and closes of other targets; only a target's own open and
// close wait for its writes in flight. A gate flag keeps new writers off
// while a life thread waits for the exclusive hold.
//
// A racing writer writes to the default logger without the lock: its records
// may be refused by a close in progress, but each appears at most once.
//
// Asynchronous targets may replace records by the warning the buffer writes
// when it is 4/5 full faster than its writer thread drains it; such warnings
// are counted, and each accounts for at most one missing record of that
// target. Synchronous targets are checked exactly. A settings thread flips
// the mode of the asynchronous targets (and the size split and the level)
// while records flow.
#include <inttypes.h>
#include <stdio.h>
#include <sys/time.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "comm/zet_vantrel_log.h"
#include "log/src/default_appender.h"
#include "log/src/vantrel_logger_instance.h"
#include "support/appender_log_dirs.h"
#include "support/test_record.h"

namespace {

namespace vexa = vantrel::vexa;
using vantrel_test::AppenderLogDirs;

constexpr int kWriters = 6;               // accounted writers
constexpr int kRecordsPerWriter = 2500;   // accounted writes each
constexpr int kRecordsPerPhase = 120;     // writes an open phase waits for before it closes
constexpr int kRacingWriter = kWriters;   // id of the unlocked default-logger writer
const char kMarker[] = "stress-";
const char kFullWarning[] = "sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5";

struct TargetSettings {
  const char* name;  // null: the default logger
  VantrelAppenderMode mode;
  int compressmode;
  bool with_cache;
};

// The default logger alternates its settings between opens; its row gives
// the first ones.
const TargetSettings kTargets[] = {
    {nullptr, kAppenderAsync, kZlib, false},
    {"async_zlib", kAppenderAsync, kZlib, false},
    {"async_zstd", kAppenderAsync, kZstd, true},
    {"sync_zlib", kAppenderSync, kZlib, true},
    {"sync_zstd", kAppenderSync, kZstd, false},
};
constexpr int kTargetCount = sizeof(kTargets) / sizeof(kTargets[0]);

// One output channel and the test-side state that tells whether it is open.
class Target {
 public:
  explicit Target(const TargetSettings& settings) : settings_(settings) {}

  bool is_default() const { return settings_.name == nullptr; }
  const AppenderLogDirs& dirs() const { return dirs_; }
  bool may_warn_full() const { return may_warn_full_.load(std::memory_order_relaxed); }

  // Writes one record when the target is open; true when the write returned
  // with the target open throughout.
  bool TryWrite(const std::string& text) {
    if (closing_.load(std::memory_order_acquire)) return false;
    std::shared_lock<std::shared_mutex> hold(life_);
    if (!open_) return false;
    Write(handle_, text);
    phase_writes_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  // Both flushes, under the same rule as a write.
  void TryFlush(bool is_sync) {
    if (closing_.load(std::memory_order_acquire)) return;
    std::shared_lock<std::shared_mutex> hold(life_);
    if (open_) vexa::VantrelLoggerFlush(handle_, is_sync);
  }

  // Settings changes while records flow: the mode flips (so a synchronous
  // target may buffer and an asynchronous one may write at once), the size
  // split goes on and off, and the level is read and set.
  void TryChurn(int round) {
    if (settings_.mode != kAppenderAsync) return;  // synchronous targets stay exact
    if (closing_.load(std::memory_order_acquire)) return;
    std::shared_lock<std::shared_mutex> hold(life_);
    if (!open_) return;
    vexa::VantrelLoggerSetAppenderMode(handle_, round % 2 == 0 ? kAppenderAsync : kAppenderSync);
    vexa::VantrelLoggerSetMaxFileSize(handle_, round % 3 == 0 ? 0 : 1 << 20);
    if (!is_default()) {
      vexa::VantrelLoggerSetLevel(handle_, vexa::VantrelLoggerIsEnabledFor(handle_, kLevelInfo)
                                               ? kLevelDebug : kLevelInfo);
    }
    may_warn_full_.store(true, std::memory_order_relaxed);
  }

  // The life thread: open, wait for a phase's writes, close; until done.
  void Cycle(const std::atomic<bool>& done) {
    for (int round = 0; !done.load(std::memory_order_acquire); ++round) {
      Exclusive([&] { Open(round); });
      while (phase_writes_.load(std::memory_order_relaxed) < kRecordsPerPhase &&
             !done.load(std::memory_order_acquire)) {
        std::this_thread::yield();
      }
      Exclusive([&] { Close(); });
      std::this_thread::yield();
    }
  }

  static void Write(uintptr_t handle, const std::string& text) {
    VantrelLoggerInfo_t info =
        vantrel_test::TestRecord(kLevelInfo, "stress", "appender_stress_test.cc", "Write");
    vexa::VantrelLoggerWrite(handle, &info, text.c_str());
  }

 private:
  template <class Step>
  void Exclusive(Step step) {
    closing_.store(true, std::memory_order_release);
    {
      std::unique_lock<std::shared_mutex> hold(life_);
      step();
    }
    closing_.store(false, std::memory_order_release);
  }

  void Open(int round) {
    VantrelLogConfig config = dirs_.Config(settings_.mode, settings_.with_cache);
    if (is_default()) {
      // Every mode and compression in turn, all into the same files.
      config.mode = round % 2 == 0 ? kAppenderAsync : kAppenderSync;
      config.compressmode = (round / 2) % 2 == 0 ? kZlib : kZstd;
      zet_vantrel_appender_open(config);
      handle_ = 0;
    } else {
      config.nameprefix = settings_.name;
      config.compressmode = settings_.compressmode;
      handle_ = reinterpret_cast<uintptr_t>(vexa::NewVantrelLoggerInstance(config, kLevelInfo));
      ASSERT_NE(handle_, 0u) << settings_.name;
    }
    if (config.mode == kAppenderAsync) may_warn_full_.store(true, std::memory_order_relaxed);
    phase_writes_.store(0, std::memory_order_relaxed);
    open_ = true;
  }

  void Close() {
    open_ = false;
    if (is_default()) {
      zet_vantrel_appender_close();
    } else {
      vexa::ReleaseVantrelLoggerInstance(settings_.name);
    }
  }

  const TargetSettings settings_;
  AppenderLogDirs dirs_;
  std::shared_mutex life_;
  std::atomic<bool> closing_{false};
  std::atomic<int> phase_writes_{0};
  bool open_ = false;       // under life_
  uintptr_t handle_ = 0;    // under life_
  std::atomic<bool> may_warn_full_{false};  // ever asynchronous
};

struct Attempt {
  int target;
  bool accounted;  // the write returned while its target was open
};

// Every write one thread tried, by sequence number.
using Attempts = std::vector<Attempt>;

std::string RecordText(int writer, size_t seq) {
  char id[64];
  snprintf(id, sizeof(id), "%s%d-%zu ", kMarker, writer, seq);
  // Lines of varied length and content, so blocks fill unevenly.
  return std::string(id) + std::string(seq * 7 % 200, static_cast<char>('a' + seq % 26));
}

void AccountedWriter(int writer, std::vector<std::unique_ptr<Target>>& targets,
                     Attempts& attempts) {
  int next = writer % kTargetCount;
  for (int written = 0; written < kRecordsPerWriter;) {
    Target& target = *targets[next];
    const size_t seq = attempts.size();
    if (target.TryWrite(RecordText(writer, seq))) {
      attempts.push_back({next, true});
      ++written;
      if (written % 97 == 0) target.TryFlush(true);
      if (written % 31 == 0) target.TryFlush(false);
    } else {
      std::this_thread::yield();
    }
    next = (next + 1) % kTargetCount;
  }
}

void RacingWriter(const std::atomic<bool>& done, Attempts& attempts) {
  char path[256];
  while (!done.load(std::memory_order_acquire)) {
    Target::Write(0, RecordText(kRacingWriter, attempts.size()));
    attempts.push_back({0, false});
    zet_vantrel_appender_flush();
    zet_vantrel_appender_get_current_log_path(path, sizeof(path));
    std::this_thread::yield();
  }
}

void SettingsChurner(const std::atomic<bool>& done, std::vector<std::unique_ptr<Target>>& targets) {
  for (int round = 0; !done.load(std::memory_order_acquire); ++round) {
    targets[round % kTargetCount]->TryChurn(round / kTargetCount);
    std::this_thread::yield();
  }
}

// What one target's files hold: how often each (writer, seq) appears, and
// the number of full-buffer warnings.
struct Found {
  std::map<std::pair<int, size_t>, int> counts;
  int warnings = 0;
  std::vector<std::string> errors;
};

void Collect(const std::string& dir, Found& found) {
  for (const std::string& line : vantrel_test::DecodedLogLines(dir)) {
    if (line.find("<undecodable") != std::string::npos) found.errors.push_back(line);
    if (line.find(kFullWarning) != std::string::npos) ++found.warnings;
    size_t at = line.find(kMarker);
    if (at == std::string::npos) continue;
    int writer = -1;
    size_t seq = 0;
    if (sscanf(line.c_str() + at + sizeof(kMarker) - 1, "%d-%zu", &writer, &seq) != 2) {
      found.errors.push_back(line);
      continue;
    }
    ++found.counts[{writer, seq}];
  }
}

TEST(AppenderStressTest, RecordsOfOpenAppendersLandExactlyOnce) {
  std::vector<std::unique_ptr<Target>> targets;
  for (const TargetSettings& settings : kTargets) targets.push_back(std::make_unique<Target>(settings));

  std::vector<Attempts> attempts(kWriters + 1);
  std::atomic<bool> writers_done{false};
  std::atomic<bool> racing_done{false};
  {
    std::vector<std::thread> life;
    for (auto& target : targets) {
      life.emplace_back([&target, &writers_done] { target->Cycle(writers_done); });
    }
    std::thread racing(RacingWriter, std::cref(racing_done), std::ref(attempts[kRacingWriter]));
    std::thread churner(SettingsChurner, std::cref(writers_done), std::ref(targets));
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back(AccountedWriter, w, std::ref(targets), std::ref(attempts[w]));
    }
    for (std::thread& t : writers) t.join();
    writers_done.store(true, std::memory_order_release);
    churner.join();
    for (std::thread& t : life) t.join();
    racing_done.store(true, std::memory_order_release);
    racing.join();
  }
  // Every target ended closed: its records are all in its files now.

  std::vector<Found> found(kTargetCount);
  for (int t = 0; t < kTargetCount; ++t) {
    Collect(targets[t]->dirs().log_dir(), found[t]);
    Collect(targets[t]->dirs().cache_dir(), found[t]);
    EXPECT_TRUE(found[t].errors.empty()) << "target " << t << ": " << found[t].errors.front();
    if (!targets[t]->may_warn_full()) EXPECT_EQ(found[t].warnings, 0) << "target " << t;
  }

  // Nothing duplicated, nothing in the wrong files, nothing never written.
  for (int t = 0; t < kTargetCount; ++t) {
    for (const auto& [id, count] : found[t].counts) {
      const auto& [writer, seq] = id;
      ASSERT_TRUE(writer >= 0 && writer <= kWriters && seq < attempts[writer].size())
          << "target " << t << " holds unknown record " << writer << "-" << seq;
      EXPECT_EQ(count, 1) << "record " << writer << "-" << seq << " in target " << t;
      EXPECT_EQ(attempts[writer][seq].target, t) << "record " << writer << "-" << seq;
    }
  }

  // Every accounted record present, but for one per full-buffer warning.
  std::vector<int> missing(kTargetCount, 0);
  for (int writer = 0; writer < kWriters; ++writer) {
    for (size_t seq = 0; seq < attempts[writer].size(); ++seq) {
      const Attempt& attempt = attempts[writer][seq];
      if (attempt.accounted && found[attempt.target].counts.count({writer, seq}) == 0) {
        ++missing[attempt.target];
      }
    }
  }
  for (int t = 0; t < kTargetCount; ++t) {
    EXPECT_LE(missing[t], found[t].warnings)
        << "target " << t << " lost " << missing[t] << " records with "
        << found[t].warnings << " full-buffer warnings";
    if (found[t].warnings > 0) {
      printf("target %d: %d full-buffer warnings, %d records replaced\n", t, found[t].warnings,
             missing[t]);
    }
  }
}

}  // namespace
