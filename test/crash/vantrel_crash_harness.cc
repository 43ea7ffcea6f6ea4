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
//     two points where one thread appends the waiting lines of others);
//   - full disk: chains of writers on a file system that fills while they
//     write (a small tmpfs when mounting works, else the writer's file-size
//     limit) and may get room back, killed at random; each writer opens with
//     room, and room comes back before the last open.
// A writer reports each record through a pipe once its Write returned (it is
// acknowledged then). After each chain the harness opens the directory
// once more, closes it, reads every log file block by block (a torn block is
// counted as damage and skipped to the next valid block) and counts the
// acknowledged records that are missing (lost) and the records found more
// than once (duplicated).
//
// Usage: vantrel_crash_harness [--random N] [--repeat-points N] [--full-disk N]
//                              [--full-disk-way WAY] [--seed S]
//                              [--threads N] [--combination NAME] [--keep-failures DIR]
//   --random N            random kills per combination (default 100)
//   --full-disk N         kills on a filling file system per combination (default 50)
//   --full-disk-way WAY   "tmpfs" (the default, when mounting works) or "limit"
//   --repeat-points N     runs of each chosen kill point per combination (default 10)
//   --threads N           writer threads in each writer process (default 1)
//   --combination NAME    only "deflate", "deflate, key", "zstd" or "zstd, key"
//   --keep-failures DIR   copies the files of a chain that lost or doubled a
//                         record below DIR and names the blocks that failed
// Exit status 0 when nothing was lost or duplicated.
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log/src/appender_crash_seam.h"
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

const char kTag[] = "ack#";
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
};

struct Setup {
  Combo combo;
  Secp256k1KeyPair key;
  std::mt19937 rng;
};

VantrelLogConfig ConfigFor(const vantrel_test::TempDir& root, const Setup& setup,
                           VantrelAppenderMode mode) {
  VantrelLogConfig config;
  config.mode = mode;
  config.logdir = root.File("log");
  config.nameprefix = "crash";
  config.compressmode = setup.combo.compressmode;
  if (setup.combo.keyed) config.pubkey = setup.key.PublicHex();
  return config;
}

// Writer threads in each writer process.
int g_threads = 1;
// Records between two pauses of 1 ms of a writer (0: no pauses), with a
// flush at every fifth pause. A writer on a full disk writes slowly enough
// that its block stays below 4/5 of the buffer while no file takes it: lines
// replaced by the warning are lost by design, not by a fault.
int g_pause_every = 0;

bool TakeoverPoint(int point) { return point >= kCrashTakeoverClosed && point <= kCrashTakeoverDone; }

// A writer: g_threads threads that write up to count records between them,
// as fast as they can, each acknowledged once its Write returned (a report
// line is one write to the pipe, so the threads' lines do not mix). With
// arm_after >= 0 it arms the kill at point after that many records of the
// first thread; with a takeover point it arms before it opens.
int Writer(const VantrelLogConfig& config, int first_id, int count, int point, int arm_after,
           int report_fd) {
  if (TakeoverPoint(point)) vantrel_test::KillAt(static_cast<AppenderCrashPoint>(point));
  VantrelLoggerAppender* appender = VantrelLoggerAppender::NewInstance(config);
  VantrelLoggerInfo_t info =
      vantrel_test::TestRecord(kLevelInfo, "crash", "vantrel_crash_harness.cc", "Writer");
  static const char* kWords[] = {"connected to", "retrying", "cache miss for", "opened",
                                 "request done in", "scrolled to"};
  const int per_thread = count / g_threads;
  auto write_records = [&](int thread) {
    const int first = first_id + thread * per_thread;
    for (int i = 0; i < per_thread; ++i) {
      if (thread == 0 && i == arm_after && point >= 0 && !TakeoverPoint(point)) {
        vantrel_test::KillAt(static_cast<AppenderCrashPoint>(point));
      }
      char text[160];
      snprintf(text, sizeof(text), "%s%d# %s item %d after %d ms", kTag, first + i,
               kWords[i % 6], i * 7919 % 10007, i % 997);
      appender->Write(&info, text);
      vantrel_test::ReportLine(report_fd, std::to_string(first + i));
      if (g_pause_every > 0 && i % g_pause_every == 0) {
        usleep(1000);
        // Blocks go to the file now and then while the disk is full.
        if (i % (g_pause_every * 5) == 0) appender->Flush();
      }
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

// Opens the directory once more (taking over what is left), then counts.
// The open runs in a child: this process starts no threads, so no fork of it
// can copy a lock that one of its threads holds.
void Count(const vantrel_test::TempDir& root, const Setup& setup, const std::set<int>& acked,
           Tally* tally) {
  const int status = vantrel_test::RunInChild([&] {
    VantrelLoggerAppender* last =
        VantrelLoggerAppender::NewInstance(ConfigFor(root, setup, kAppenderSync));
    VantrelLoggerAppender::Release(last);
    return 0;
  });
  if (status != 0) fprintf(stderr, "the last open failed: %d\n", status);

  VexaDecoder decoder(setup.combo.keyed ? setup.key.private_key : std::vector<uint8_t>());
  std::string text;
  for (const std::string& path : vantrel_test::LogFilePaths(root.File("log"))) {
    text += ReadBlocks(vantrel_test::ReadFile(path), decoder, &tally->damaged);
  }
  const std::map<int, int> counts = vantrel_test::CountMarkedRecords(text, kTag);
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

// One chain of writers killed at random moments.
void RandomChain(Setup& setup, int kills, Tally* tally) {
  vantrel_test::TempDir root;
  const VantrelLogConfig config = ConfigFor(root, setup, kAppenderAsync);
  std::set<int> acked;
  std::uniform_int_distribution<int> delay_ms(0, 120);
  for (int k = 0; k < kills; ++k) {
    ReportingChild child([&](int report_fd, int) {
      return Writer(config, k * kIdsPerWriter, kIdsPerWriter, -1, -1, report_fd);
    });
    child.WaitForLines(SIZE_MAX, delay_ms(setup.rng));
    child.Kill(SIGKILL);
    child.Finish();
    CollectAcks(child, &acked);
    ++tally->kills;
  }
  Count(root, setup, acked, tally);
}

// A writer killed at a flush point, or one that leaves a closed block and
// the next open killed at a takeover point.
void ChosenPoint(Setup& setup, AppenderCrashPoint point, Tally* tally) {
  vantrel_test::TempDir root;
  const VantrelLogConfig config = ConfigFor(root, setup, kAppenderAsync);
  std::set<int> acked;
  const bool takeover = TakeoverPoint(point);
  std::uniform_int_distribution<int> arm_after(0, 3000);
  const int first_point = takeover ? kCrashBlockClosed : point;
  ReportingChild writer([&](int report_fd, int) {
    return Writer(config, 0, kIdsPerWriter, first_point, arm_after(setup.rng), report_fd);
  });
  writer.Finish(60000);
  CollectAcks(writer, &acked);
  ++tally->kills;
  if (!writer.KilledBy(SIGKILL)) fprintf(stderr, "writer not killed at its point\n");
  if (takeover) {
    // Killed in its open; should it survive, it ends after a few records.
    ReportingChild reopener([&](int report_fd, int) {
      return Writer(config, kIdsPerWriter, 1000, point, -1, report_fd);
    });
    reopener.Finish(60000);
    CollectAcks(reopener, &acked);
    ++tally->kills;
    if (!reopener.KilledBy(SIGKILL)) fprintf(stderr, "reopener not killed at its point\n");
  }
  Count(root, setup, acked, tally);
}

// Full disk: one chain in a process of its own, which holds the file
// system (a tmpfs lives in its mount namespace) and reports its tally.
constexpr int kFullDiskPauseEvery = 20;

std::string TallyLine(const Tally& t) {
  return std::to_string(t.kills) + " " + std::to_string(t.acknowledged) + " " +
         std::to_string(t.lost) + " " + std::to_string(t.duplicated) + " " +
         std::to_string(t.damaged);
}

void AddTallyLine(const std::string& line, Tally* t) {
  int kills = 0;
  long acknowledged = 0, lost = 0, duplicated = 0, damaged = 0;
  if (sscanf(line.c_str(), "%d %ld %ld %ld %ld", &kills, &acknowledged, &lost, &duplicated,
             &damaged) != 5) {
    ++t->lost;  // a chain that reported nothing counts as a failure
    return;
  }
  t->kills += kills;
  t->acknowledged += acknowledged;
  t->lost += lost;
  t->duplicated += duplicated;
  t->damaged += damaged;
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
  return Writer(config, first_id, kIdsPerWriter, -1, -1, report_fd);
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
  Count(root, setup, acked, &tally);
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
  printf("| %s | %s | %d | %ld | %ld | %ld | %ld |\n", combo.name, what, t.kills, t.acknowledged,
         t.lost, t.duplicated, t.damaged);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int random_kills = 100;
  int repeat_points = 10;
  int full_disk_kills = 50;
  bool full_disk_by_limit = false;
  unsigned seed = 12345;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--random") == 0) random_kills = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--repeat-points") == 0) repeat_points = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--full-disk") == 0) full_disk_kills = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--full-disk-way") == 0) {
      full_disk_by_limit = strcmp(argv[i + 1], "limit") == 0;
    }
    if (strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(atoi(argv[i + 1]));
    if (strcmp(argv[i], "--threads") == 0) g_threads = std::max(1, atoi(argv[i + 1]));
    if (strcmp(argv[i], "--combination") == 0) only = argv[i + 1];
    if (strcmp(argv[i], "--keep-failures") == 0) g_keep_failures = argv[i + 1];
  }
  const Combo combos[] = {{"deflate", kZlib, false},
                          {"deflate, key", kZlib, true},
                          {"zstd", kZstd, false},
                          {"zstd, key", kZstd, true}};
  std::vector<AppenderCrashPoint> points = {kCrashBlockClosed,     kCrashBlockIntent,
                                            kCrashBlockAppended,   kCrashBlockRecorded,
                                            kCrashTakeoverClosed,  kCrashTakeoverAppended,
                                            kCrashTakeoverDone};
  if (g_threads > 1) {
    points.push_back(kCrashLineQueued);
    points.push_back(kCrashLineOfAnotherWriter);
  }
  printf("| combination | kill | processes killed | acknowledged | lost | duplicated | damaged ranges |\n");
  printf("|---|---|---|---|---|---|---|\n");
  fflush(stdout);  // before any fork, or each writer's exit prints it again
  long failures = 0;
  for (const Combo& combo : combos) {
    if (!only.empty() && only != combo.name) continue;
    Setup setup{combo, OpenSslKeyPair(), std::mt19937(seed)};
    Tally random;
    for (int done = 0; done < random_kills; done += kChainLength) {
      RandomChain(setup, std::min(kChainLength, random_kills - done), &random);
    }
    Print("random", combo, random);
    failures += random.lost + random.duplicated;
    for (AppenderCrashPoint point : points) {
      Tally chosen;
      for (int r = 0; r < repeat_points; ++r) ChosenPoint(setup, point, &chosen);
      Print(vantrel_test::CrashPointName(point), combo, chosen);
      failures += chosen.lost + chosen.duplicated;
    }
    if (full_disk_kills > 0) {
      Tally full;
      const char* way = "";
      FullDiskChains(setup, full_disk_kills, full_disk_by_limit, &full, &way);
      Print(way, combo, full);
      failures += full.lost + full.duplicated;
    }
  }
  return failures == 0 ? 0 : 1;
}
