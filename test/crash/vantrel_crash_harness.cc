// Crash harness: how many acknowledged records survive a kill -9.
//
// For each compressor, with and without a server key, it runs writer
// processes over one directory and kills them with SIGKILL:
//   - random kills: chains of writers, each opening the directory (and so
//     taking over what the one before left in the cache file), writing
//     records as fast as it can and killed after a random delay;
//   - chosen kill points: a writer that kills itself at one of the
//     appender's crash seams (a flush's block closed in memory, its append
//     recorded as intended, appended, recorded as done, and the takeover's
//     three points at the next open; with several writer threads also the
//     two points where one thread appends the waiting lines of others; with
//     a cache directory also the four points inside the move of a
//     cache-directory file into the log directory);
//   - full disk: chains of writers on a file system that fills while they
//     write (a small tmpfs when mounting works, else the writer's file-size
//     limit) and may get room back, killed at random; each writer opens with
//     room, and room comes back before the last open.
// With --cache-dir the writers have a cache directory: each writer of a
// chain runs half a day later than the one before (a stand-in wall clock),
// its day's file starts in the cache directory, and after a random number
// of free-space queries the cache directory reports no room, so the writer
// thread moves the day's file into the log directory; the housekeeping runs
// within milliseconds of each open and moves earlier days' cache files.
// A writer reports each record through a pipe once its Write returned (it is
// acknowledged then). After each chain the harness opens the directory
// once more (and then moves every cache file), closes it, reads every log
// file block by block (a torn block is counted as damage and skipped to the
// next valid block) and counts the acknowledged records that are missing
// (lost) and the records found more than once (duplicated), and the lines
// that stand for records dropped because the block was 4/5 full (those
// records count as lost too).
//
// Exit status 0 when nothing was lost or duplicated, 2 for a bad command line.
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/src/appender_clock.h"
#include "log/src/appender_crash_seam.h"
#include "log/src/appender_fs.h"
#include "log/src/appender_housekeeping_delay.h"
#include "log/src/zet_vantrel_appender.h"
#include "support/appender_log_dirs.h"
#include "support/appender_test_access.h"
#include "support/child_process.h"
#include "support/crash_points.h"
#include "support/full_disk.h"
#include "tools/vexa/openssl_ecdh.h"
#include "support/temp_dir.h"
#include "support/test_record.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

using vantrel_test::ReportingChild;

const char kUsage[] =
    "Usage: vantrel_crash_harness [--random N] [--repeat-points N] [--full-disk N]\n"
    "                             [--full-disk-way WAY] [--seed S] [--threads N]\n"
    "                             [--combination NAME] [--cache-dir] [--keep-failures DIR]\n"
    "  --random N            random kills per combination (default 100)\n"
    "  --repeat-points N     runs of each chosen kill point per combination (default 10)\n"
    "  --full-disk N         kills on a filling file system per combination (default 50;\n"
    "                        none with --cache-dir)\n"
    "  --full-disk-way WAY   \"tmpfs\" (the default, when mounting works) or \"limit\"\n"
    "  --seed S              seed of the random delays and kill points (default 12345)\n"
    "  --threads N           writer threads in each writer process (default 1)\n"
    "  --combination NAME    only \"deflate\", \"deflate, key\", \"zstd\" or \"zstd, key\"\n"
    "  --cache-dir           writers with a cache directory: its files move into the log\n"
    "                        directory under kills, by the writer and by the housekeeping\n"
    "  --keep-failures DIR   copies the files of a chain that lost or doubled a\n"
    "                        record below DIR and names the blocks that failed\n"
    "  --help                this text\n";

const char kTag[] = "ack#";
// The line a record becomes when the block is 4/5 full: lost to the writer
// thread's lag, not to a kill.
const char kFullBlockWarning[] = "sg_buffer_async.Length() >= BUFFER_BLOCK_LENTH*4/5";
constexpr int kChainLength = 10;  // random kills per directory
constexpr int kIdsPerWriter = 10000000;

struct Combo {
  const char* name;
  int compressmode;
  bool keyed;
};

struct Tally {
  int kills = 0;
  long acknowledged = 0;
  long lost = 0;
  long duplicated = 0;
  long damaged = 0;  // torn or otherwise unreadable byte ranges skipped
  long warned = 0;   // lines that a block 4/5 full took in place of a record
};

struct Setup {
  Combo combo;
  Secp256k1KeyPair key;
  std::mt19937 rng;
};

// Writers with a cache directory (--cache-dir).
bool g_cache_mode = false;
constexpr int64_t kHalfDay = 12 * 60 * 60;
constexpr int kNever = 3600 * 1000;  // a housekeeping delay no writer outlives
constexpr size_t kRecordsOfADay = 50000;  // several blocks' worth

VantrelLogConfig ConfigFor(const vantrel_test::TempDir& root, const Setup& setup,
                           VantrelAppenderMode mode) {
  VantrelLogConfig config;
  config.mode = mode;
  config.logdir = root.File("log");
  config.nameprefix = "crash";
  config.compressmode = setup.combo.compressmode;
  if (setup.combo.keyed) config.pubkey = setup.key.PublicHex();
  if (g_cache_mode) {
    config.cachedir = root.File("cache");
    config.cachedays = 1;
  }
  return config;
}

// What a writer process of the cache-directory mode lives through: its wall
// clock runs clock_offset seconds ahead, the cache directory has room until
// the full_after-th free-space query, and the housekeeping of its open runs
// after housekeeping_ms.
struct Scene {
  int64_t clock_offset = 0;
  int full_after = 1 << 30;
  int housekeeping_ms = 0;
};

int64_t g_clock_offset = 0;
void OffsetWallClock(timeval* tv) {
  gettimeofday(tv, nullptr);
  tv->tv_sec += g_clock_offset;
}

std::atomic<int> g_space_queries{0};
int g_full_after = 1 << 30;
AppenderSpace SceneSpace(const std::string&) {
  AppenderSpace space;
  space.capacity = space.free = 4ull << 30;
  space.available = g_space_queries.fetch_add(1) < g_full_after ? space.capacity : 0;
  return space;
}

// In the child, before it opens anything.
void EnterScene(const Scene& scene) {
  if (!g_cache_mode) return;
  g_clock_offset = scene.clock_offset;
  g_full_after = scene.full_after;
  SetAppenderClocksForTest(&OffsetWallClock, nullptr);
  SetFsSpaceProbeForTest(&SceneSpace);
  SetAppenderHousekeepingDelayForTest(scene.housekeeping_ms);
}

Scene RandomScene(std::mt19937& rng, int64_t clock_offset) {
  Scene scene;
  scene.clock_offset = clock_offset;
  // The open asks twice, for its own lines; the writer's first block finds room.
  scene.full_after = std::uniform_int_distribution<int>(3, 40)(rng);
  scene.housekeeping_ms = std::uniform_int_distribution<int>(0, 80)(rng);
  return scene;
}

// Writer threads in each writer process.
int g_threads = 1;

bool TakeoverPoint(int point) {
  return point >= kCrashTakeoverClosed && point <= kCrashTakeoverDone;
}
bool MovePoint(int point) {
  return point >= kCrashMoveIntentWritten && point <= kCrashMoveSourceRemoved;
}

// Records between two pauses of 1 ms of a writer (0: no pauses), with a
// flush at every fifth pause. A writer on a full disk writes slowly enough
// that its block stays below 4/5 of the buffer while no file takes it: lines
// replaced by the warning are lost by design, not by a fault.
int g_pause_every = 0;

// One writer process: where its records' ids begin and how many it writes,
// and, with point >= 0, the arrival-th arrival at which point kills it:
// armed after arm_after records of the first thread, or before the open
// when arm_after is negative.
struct WriterPlan {
  int first_id = 0;
  int count = kIdsPerWriter;
  int point = -1;
  int arm_after = -1;
  int arrival = 1;
  Scene scene;
};

// A writer: g_threads threads that write up to count records between them,
// as fast as they can, each acknowledged once its Write returned (a report
// line is one write to the pipe, so the threads' lines do not mix).
int Writer(const VantrelLogConfig& config, const WriterPlan& plan, int report_fd) {
  EnterScene(plan.scene);
  const AppenderCrashPoint point = static_cast<AppenderCrashPoint>(plan.point);
  if (plan.point >= 0 && plan.arm_after < 0) vantrel_test::KillAt(point, plan.arrival);
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
  VantrelLoggerInfo_t info =
      vantrel_test::TestRecord(kLevelInfo, "crash", "vantrel_crash_harness.cc", "Writer");
  static const char* kWords[] = {"connected to", "retrying", "cache miss for", "opened",
                                 "request done in", "scrolled to"};
  const int per_thread = plan.count / g_threads;
  auto write_records = [&](int thread) {
    const int first = plan.first_id + thread * per_thread;
    for (int i = 0; i < per_thread; ++i) {
      if (g_pause_every > 0 && i % g_pause_every == 0) {
        usleep(1000);
        // Blocks go to the file now and then while the disk is full.
        if (i % (g_pause_every * 5) == 0) appender->Flush();
      }
      if (thread == 0 && i == plan.arm_after && plan.point >= 0) {
        vantrel_test::KillAt(point, plan.arrival);
      }
      char text[160];
      snprintf(text, sizeof(text), "%s%d# %s item %d after %d ms", kTag, first + i,
               kWords[i % 6], i * 7919 % 10007, i % 997);
      appender->Write(&info, text);
      vantrel_test::ReportLine(report_fd, std::to_string(first + i));
    }
  };
  std::vector<std::thread> others;
  for (int t = 1; t < g_threads; ++t) others.emplace_back(write_records, t);
  write_records(0);
  for (std::thread& thread : others) thread.join();
  return 0;
}

void CollectAcks(const ReportingChild& child, std::set<int>* acked) {
  for (const std::string& line : child.lines()) acked->insert(atoi(line.c_str()));
}

// Where a chain that lost or doubled records keeps its directory ("" when
// none is kept), and the damage seen while reading.
std::string g_keep_failures;

// Reads a log file block by block; the decoder skips unreadable bytes up to
// the next place where a valid block begins, and each such range counts.
std::string ReadBlocks(const std::string& bytes, const VexaDecoder& decoder, long* damaged) {
  const VexaDecodeResult result = decoder.Decode(bytes.data(), bytes.size());
  *damaged += static_cast<long>(result.damage.size());
  if (!g_keep_failures.empty()) {
    for (const VexaDamage& damage : result.damage) fprintf(stderr, "%s\n", damage.Text().c_str());
  }
  return result.Text();
}

// Opens the directory once more (taking over what is left, and with a cache
// directory then moving every file of it), then counts what both
// directories hold. The open runs in a child: this process starts no
// threads, so no fork of it can copy a lock that one of its threads holds.
void Count(const vantrel_test::TempDir& root, const Setup& setup, const std::set<int>& acked,
           int64_t clock_offset, Tally* tally) {
  const int status = vantrel_test::RunInChild([&] {
    Scene scene;
    scene.clock_offset = clock_offset;
    EnterScene(scene);
    const VantrelLogConfig config = ConfigFor(root, setup, kAppenderSync);
    VantrelLoggerAppender* last = VantrelLoggerAppender::NewInstance(config);
    if (g_cache_mode) {
      AppenderTestAccess::Config(*last).cachedays = 0;  // every cache file is due
      AppenderTestAccess::MoveOldFiles(*last, config.cachedir, config.logdir, config.nameprefix);
    }
    VantrelLoggerAppender::Release(last);
    return 0;
  });
  if (status != 0) fprintf(stderr, "the last open failed: %d\n", status);

  VexaDecoder decoder(setup.combo.keyed ? setup.key.private_key : std::vector<uint8_t>());
  std::string text;
  for (const char* dir : {"log", "cache"}) {
    for (const std::string& path : vantrel_test::LogFilePaths(root.File(dir))) {
      text += ReadBlocks(vantrel_test::ReadFile(path), decoder, &tally->damaged);
    }
  }
  const std::map<int, int> counts = vantrel_test::CountMarkedRecords(text, kTag);
  for (size_t at = text.find(kFullBlockWarning); at != std::string::npos;
       at = text.find(kFullBlockWarning, at + 1)) {
    ++tally->warned;
  }
  long lost = 0, duplicated = 0;
  for (int id : acked) {
    if (counts.find(id) == counts.end()) ++lost;
  }
  for (const auto& entry : counts) {
    if (entry.second > 1) duplicated += entry.second - 1;
  }
  if ((lost != 0 || duplicated != 0) && !g_keep_failures.empty()) {
    const std::string kept = g_keep_failures + "/" + std::to_string(getpid()) + "_" +
                             std::to_string(tally->kills);
    fprintf(stderr, "%ld lost, %ld duplicated: files kept in %s\n", lost, duplicated,
            kept.c_str());
    if (system(("mkdir -p " + kept + " && cp -r " + root.path() + "/. " + kept).c_str()) != 0) {
      fprintf(stderr, "could not keep the files\n");
    }
  }
  tally->lost += lost;
  tally->duplicated += duplicated;
  tally->acknowledged += static_cast<long>(acked.size());
}

// One chain of writers killed at random moments, each half a day after the
// one before when the writers have a cache directory.
void RandomChain(Setup& setup, int kills, Tally* tally) {
  vantrel_test::TempDir root;
  const VantrelLogConfig config = ConfigFor(root, setup, kAppenderAsync);
  std::set<int> acked;
  std::uniform_int_distribution<int> delay_ms(0, 120);
  for (int k = 0; k < kills; ++k) {
    WriterPlan plan;
    plan.first_id = k * kIdsPerWriter;
    plan.scene = RandomScene(setup.rng, k * kHalfDay);
    ReportingChild child([&](int report_fd, int) { return Writer(config, plan, report_fd); });
    child.WaitForLines(SIZE_MAX, delay_ms(setup.rng));
    child.Kill(SIGKILL);
    child.Finish();
    CollectAcks(child, &acked);
    ++tally->kills;
  }
  Count(root, setup, acked, kills * kHalfDay, tally);
}

// A writer killed at a flush point; one that leaves a closed block and the
// next open killed at a takeover point; or, with a cache directory, a move
// killed at one of its points: in even runs the writer's own move of the
// day's file once the cache directory is full, in odd runs the
// housekeeping's move of the file that a writer of the day before left.
void ChosenPoint(Setup& setup, AppenderCrashPoint point, int run, Tally* tally) {
  vantrel_test::TempDir root;
  const VantrelLogConfig config = ConfigFor(root, setup, kAppenderAsync);
  std::set<int> acked;
  const bool takeover = TakeoverPoint(point);
  const bool housekeeping_move = MovePoint(point) && run % 2 == 1;
  WriterPlan plan;
  plan.point = takeover ? kCrashBlockClosed : point;
  plan.arm_after = MovePoint(point) ? -1 : std::uniform_int_distribution<int>(0, 3000)(setup.rng);
  if (point == kCrashMoveCopying) {
    plan.arrival = std::uniform_int_distribution<int>(1, 8)(setup.rng);  // one of the first chunks
  }
  plan.scene = RandomScene(setup.rng, 0);
  if (MovePoint(point)) plan.scene.housekeeping_ms = kNever;  // the writer moves
  if (housekeeping_move) {
    // A day's worth of blocks in the cache directory, left by a killed writer.
    WriterPlan earlier;
    earlier.scene = Scene{0, INT32_MAX, kNever};
    ReportingChild child([&](int report_fd, int) { return Writer(config, earlier, report_fd); });
    child.WaitForLines(kRecordsOfADay);
    child.Kill(SIGKILL);
    child.Finish();
    CollectAcks(child, &acked);
    ++tally->kills;
    plan.first_id = 2 * kIdsPerWriter;
    // A day later; its housekeeping moves that file, and only that one.
    plan.scene = Scene{2 * kHalfDay, INT32_MAX, 0};
    plan.scene.housekeeping_ms = std::uniform_int_distribution<int>(0, 80)(setup.rng);
  }
  ReportingChild writer([&](int report_fd, int) { return Writer(config, plan, report_fd); });
  writer.Finish(60000);
  CollectAcks(writer, &acked);
  ++tally->kills;
  if (!writer.KilledBy(SIGKILL)) fprintf(stderr, "writer not killed at its point\n");
  if (takeover) {
    // Killed in its open; should it survive, it ends after a few records.
    WriterPlan reopen;
    reopen.first_id = kIdsPerWriter;
    reopen.count = 1000;
    reopen.point = point;
    reopen.scene = RandomScene(setup.rng, 0);
    ReportingChild reopener([&](int report_fd, int) { return Writer(config, reopen, report_fd); });
    reopener.Finish(60000);
    CollectAcks(reopener, &acked);
    ++tally->kills;
    if (!reopener.KilledBy(SIGKILL)) fprintf(stderr, "reopener not killed at its point\n");
  }
  Count(root, setup, acked, plan.scene.clock_offset + kHalfDay, tally);
}

// Full disk: one chain in a process of its own, which holds the file
// system (a tmpfs lives in its mount namespace) and reports its tally.
constexpr int kFullDiskPauseEvery = 20;

std::string TallyLine(const Tally& t) {
  return std::to_string(t.kills) + " " + std::to_string(t.acknowledged) + " " +
         std::to_string(t.lost) + " " + std::to_string(t.duplicated) + " " +
         std::to_string(t.damaged) + " " + std::to_string(t.warned);
}

void AddTallyLine(const std::string& line, Tally* t) {
  int kills = 0;
  long acknowledged = 0, lost = 0, duplicated = 0, damaged = 0, warned = 0;
  if (sscanf(line.c_str(), "%d %ld %ld %ld %ld %ld", &kills, &acknowledged, &lost, &duplicated,
             &damaged, &warned) != 6) {
    ++t->lost;  // a chain that reported nothing counts as a failure
    return;
  }
  t->kills += kills;
  t->acknowledged += acknowledged;
  t->lost += lost;
  t->duplicated += duplicated;
  t->damaged += damaged;
  t->warned += warned;
}

// A writer that fills the disk or gives room back when the chain says so.
int FullDiskWriter(vantrel_test::FullDisk& disk, const VantrelLogConfig& config, int first_id,
                   int report_fd, int control_fd) {
  std::thread control([&disk, control_fd] {
    for (std::string line = vantrel_test::ReadControlLine(control_fd); !line.empty();
         line = vantrel_test::ReadControlLine(control_fd)) {
      if (line == "fill") disk.Fill();
      if (line == "room") disk.MakeRoom();
    }
  });
  control.detach();
  WriterPlan plan;
  plan.first_id = first_id;
  return Writer(config, plan, report_fd);
}

void FullDiskChainBody(Setup& setup, vantrel_test::FullDiskKind kind, int kills, int report_fd) {
  vantrel_test::TempDir root;
  vantrel_test::FullDisk disk(kind, root.File("log"));
  const VantrelLogConfig config = ConfigFor(root, setup, kAppenderAsync);
  g_pause_every = std::max(1, kFullDiskPauseEvery / g_threads);  // the same rate from all threads
  std::set<int> acked;
  Tally tally;
  std::uniform_int_distribution<int> before_full_ms(0, 60);
  std::uniform_int_distribution<int> full_ms(0, 80);
  std::bernoulli_distribution room_again(0.5);
  for (int k = 0; k < kills; ++k) {
    ReportingChild child([&](int fd, int control_fd) {
      return FullDiskWriter(disk, config, k * kIdsPerWriter, fd, control_fd);
    });
    child.WaitForLines(SIZE_MAX, before_full_ms(setup.rng));
    child.Send("fill");
    child.WaitForLines(SIZE_MAX, full_ms(setup.rng));
    if (room_again(setup.rng)) {
      child.Send("room");
      child.WaitForLines(SIZE_MAX, full_ms(setup.rng));
    }
    child.Kill(SIGKILL);
    child.Finish();
    disk.MakeRoom();  // the next writer opens with room
    CollectAcks(child, &acked);
    ++tally.kills;
  }
  Count(root, setup, acked, 0, &tally);
  vantrel_test::ReportLine(report_fd, TallyLine(tally));
}

// Chains of kills on a filling file system; a tmpfs when this process may
// mount one, else the writers' file-size limit.
void FullDiskChains(Setup& setup, int kills, bool by_limit, Tally* tally, const char** way) {
  vantrel_test::FullDiskKind kind = vantrel_test::kFullTmpfs;
  const int probe = by_limit ? 1 : vantrel_test::RunInChild([] {
    vantrel_test::TempDir dir;
    return vantrel_test::FullDisk(vantrel_test::kFullTmpfs, dir.File("probe")).ready() ? 0 : 1;
  });
  if (probe != 0) kind = vantrel_test::kFileSizeLimit;
  *way = kind == vantrel_test::kFullTmpfs ? "full tmpfs" : "full (file-size limit)";
  for (int done = 0; done < kills; done += kChainLength) {
    const int chain = std::min(kChainLength, kills - done);
    const unsigned chain_seed = setup.rng();
    ReportingChild runner([&](int report_fd, int) {
      Setup own{setup.combo, setup.key, std::mt19937(chain_seed)};
      FullDiskChainBody(own, kind, chain, report_fd);
      return 0;
    });
    runner.Finish(600000);
    AddTallyLine(runner.lines().empty() ? "" : runner.lines().back(), tally);
  }
}

void Print(const char* what, const Combo& combo, const Tally& t) {
  printf("| %s | %s%s | %d | %ld | %ld | %ld | %ld | %ld |\n", combo.name,
         g_cache_mode ? "cache dir, " : "", what, t.kills, t.acknowledged, t.lost, t.duplicated,
         t.damaged, t.warned);
  fflush(stdout);
}

struct Options {
  int random_kills = 100;
  int repeat_points = 10;
  int full_disk_kills = 50;
  bool full_disk_by_limit = false;
  unsigned seed = 12345;
  std::string only;
};

[[noreturn]] void BadUsage(const char* problem, const char* option) {
  fprintf(stderr, "vantrel_crash_harness: %s: %s\n%s", problem, option, kUsage);
  exit(2);
}

// A whole decimal number from min up.
long NumberArg(const char* option, const char* text, long min) {
  char* end = nullptr;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < min || value > INT32_MAX) {
    BadUsage("bad value for", option);
  }
  return value;
}

Options ParseOptions(int argc, char** argv, const std::vector<std::string>& combinations) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      fputs(kUsage, stdout);
      exit(0);
    }
    if (option == "--cache-dir") {
      g_cache_mode = true;
      continue;
    }
    const char* const with_value[] = {"--random",  "--repeat-points", "--full-disk",
                                      "--full-disk-way", "--seed", "--threads",
                                      "--combination", "--keep-failures"};
    if (std::find(std::begin(with_value), std::end(with_value), option) == std::end(with_value)) {
      BadUsage("unknown option", argv[i]);
    }
    if (i + 1 >= argc) BadUsage("missing value for", argv[i]);
    const char* value = argv[++i];
    if (option == "--random") options.random_kills = NumberArg(argv[i - 1], value, 0);
    if (option == "--repeat-points") options.repeat_points = NumberArg(argv[i - 1], value, 0);
    if (option == "--full-disk") options.full_disk_kills = NumberArg(argv[i - 1], value, 0);
    if (option == "--full-disk-way") {
      if (strcmp(value, "tmpfs") != 0 && strcmp(value, "limit") != 0) {
        BadUsage("unknown way", value);
      }
      options.full_disk_by_limit = strcmp(value, "limit") == 0;
    }
    if (option == "--seed") options.seed = static_cast<unsigned>(NumberArg(argv[i - 1], value, 0));
    if (option == "--threads") g_threads = NumberArg(argv[i - 1], value, 1);
    if (option == "--keep-failures") g_keep_failures = value;
    if (option == "--combination") {
      if (std::find(combinations.begin(), combinations.end(), value) == combinations.end()) {
        BadUsage("unknown combination", value);
      }
      options.only = value;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Combo combos[] = {{"deflate", kZlib, false},
                          {"deflate, key", kZlib, true},
                          {"zstd", kZstd, false},
                          {"zstd, key", kZstd, true}};
  std::vector<std::string> names;
  for (const Combo& combo : combos) names.push_back(combo.name);
  const Options options = ParseOptions(argc, argv, names);
  std::vector<AppenderCrashPoint> points = {kCrashBlockClosed,     kCrashBlockIntent,
                                            kCrashBlockAppended,   kCrashBlockRecorded,
                                            kCrashTakeoverClosed,  kCrashTakeoverAppended,
                                            kCrashTakeoverDone};
  if (g_threads > 1) {
    points.push_back(kCrashLineQueued);
    points.push_back(kCrashLineOfAnotherWriter);
  }
  if (g_cache_mode) {
    for (AppenderCrashPoint point : {kCrashMoveIntentWritten, kCrashMoveCopying,
                                     kCrashMoveCopied, kCrashMoveSourceRemoved}) {
      points.push_back(point);
    }
  }
  printf("| combination | kill | processes killed | acknowledged | lost | duplicated "
         "| damaged ranges | 4/5 warnings |\n");
  printf("|---|---|---|---|---|---|---|---|\n");
  fflush(stdout);  // before any fork, or each writer's exit prints it again
  long failures = 0;
  for (const Combo& combo : combos) {
    if (!options.only.empty() && options.only != combo.name) continue;
    Setup setup{combo, OpenSslKeyPair(), std::mt19937(options.seed)};
    Tally random;
    for (int done = 0; done < options.random_kills; done += kChainLength) {
      RandomChain(setup, std::min(kChainLength, options.random_kills - done), &random);
    }
    Print("random", combo, random);
    failures += random.lost + random.duplicated;
    for (AppenderCrashPoint point : points) {
      Tally chosen;
      for (int r = 0; r < options.repeat_points; ++r) ChosenPoint(setup, point, r, &chosen);
      Print(vantrel_test::CrashPointName(point), combo, chosen);
      failures += chosen.lost + chosen.duplicated;
    }
    if (options.full_disk_kills > 0 && !g_cache_mode) {
      Tally full;
      const char* way = "";
      FullDiskChains(setup, options.full_disk_kills, options.full_disk_by_limit, &full, &way);
      Print(way, combo, full);
      failures += full.lost + full.duplicated;
    }
  }
  return failures == 0 ? 0 : 1;
}
