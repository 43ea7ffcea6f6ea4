// The tick clock: conversion of readings, the device-or-fallback rule and its
// retry policy, and the shifted TickCount scale.
#include "comm/tick_count.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/tick_count_internal.h"

namespace {

using tick_count_detail::ReadElapsedRealtime;
using tick_count_detail::TimespecMs;

// Supplies the reference clock for the tests below: a reading is taken before and after the code
// under test, and the result must lie between the two. ReadElapsedRealtime gets its device path,
// descriptor and last error from the caller, so most device tests use local variables and
// temporary files, while the process-wide sg_ variables are looked at only near the end. Because
// this helper also uses TimespecMs, that conversion is tested separately against fixed numbers.
uint64_t BoottimeMs() {
  timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return TimespecMs(ts);
}

TEST(TickCountTest, TimespecToMilliseconds) {
  struct Case {
    time_t sec;
    long nsec;
    uint64_t ms;
  } cases[] = {
      {5, 999999999, 5999},
      {0, 0, 0},
      {0, 999999, 0},
      {0, 1000000, 1},
      {4294967296, 0, 4294967296000ULL},  // past 32 bits
  };
  for (const Case& c : cases) {
    timespec ts = {c.sec, c.nsec};
    // Part milliseconds are cut, not rounded: 5 s and 999999999 ns give 5000 + 999 = 5999, and
    // 999999 ns give 0.
    EXPECT_EQ(c.ms, TimespecMs(ts)) << c.sec << "s " << c.nsec << "ns";
  }
}

// A temporary directory for device stand-ins.
class TickDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, as mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tick_count_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the file goes first. In tests that made no file,
    // this unlink fails without consequence.
    unlink((dir_ + "/file").c_str());
    rmdir(dir_.c_str());
  }
  std::string MakeFile() {
    std::string path = dir_ + "/file";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_LE(0, fd);
    close(fd);
    return path;
  }
  std::string dir_;
};

// The reading must come from CLOCK_BOOTTIME whenever the device cannot answer.
void ExpectBoottimeReading(const char* device, int* fd, int* err) {
  uint64_t before = BoottimeMs();
  uint64_t reading = ReadElapsedRealtime(device, fd, err);
  uint64_t after = BoottimeMs();
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);
}

TEST_F(TickDeviceTest, MissingDeviceIsTriedAgainAtEveryReading) {
  std::string missing = dir_ + "/alarm";
  // A descriptor of -1 means that no device is open yet, and err carries the result of the last
  // attempt into the next call.
  int fd = -1, err = 0;
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    ExpectBoottimeReading(missing.c_str(), &fd, &err);
    EXPECT_EQ(-1, fd);
    EXPECT_EQ(ENOENT, err);
    err = 0;  // only a new attempt can set it again
  }
}

TEST_F(TickDeviceTest, RefusedDeviceIsNeverOpenedAgain) {
  // The path exists and would open: after EACCES it must not be tried.
  std::string device = MakeFile();
  // Presets the state an earlier refusal would have left. The file can be opened, so an fd other
  // than -1 afterwards would reveal a new attempt.
  int fd = -1, err = EACCES;
  ExpectBoottimeReading(device.c_str(), &fd, &err);
  EXPECT_EQ(-1, fd);
  EXPECT_EQ(EACCES, err);
}

TEST_F(TickDeviceTest, OpenedDeviceIsKeptAndAFailingQueryFallsBack) {
  // A plain file opens but refuses the alarm request.
  std::string device = MakeFile();
  int fd = -1, err = 0;
  ExpectBoottimeReading(device.c_str(), &fd, &err);
  ASSERT_LE(0, fd);
  int kept = fd;
  unlink(device.c_str());  // a second open would now fail
  ExpectBoottimeReading(device.c_str(), &fd, &err);
  EXPECT_EQ(kept, fd);
  EXPECT_EQ(0, err);
  close(fd);
}

int OpenDescriptors() {
  // The count includes ".", ".." and the descriptor of this listing itself. That surplus is the
  // same in every call, so only differences between two counts mean anything.
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dir != nullptr && readdir(dir) != nullptr) ++n;
  if (dir != nullptr) closedir(dir);
  return n;
}

TEST_F(TickDeviceTest, RacingFirstReadersPublishOneDescriptorAndCloseTheirOwn) {
  std::string device = MakeFile();
  int before = OpenDescriptors();
  int fd = -1, err = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] { ReadElapsedRealtime(device.c_str(), &fd, &err); });
  }
  // Counting has to wait for all readers, since one that lost the race may still hold the
  // descriptor it opened.
  for (auto& r : readers) r.join();
  ASSERT_LE(0, fd);
  EXPECT_EQ(before + 1, OpenDescriptors());
  close(fd);
}

TEST(TickCountTest, ProcessClockFallsBackWithoutTheDevice) {
  if (access("/dev/alarm", F_OK) == 0) GTEST_SKIP() << "this system has the alarm device";
  uint64_t before = BoottimeMs();
  uint64_t reading = TickCountMs();
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, BoottimeMs());
  EXPECT_EQ(-1, sg_alarm_fd);
  EXPECT_EQ(ENOENT, sg_alarm_errno);
}

TEST(TickCountTest, ValuesSitOnTheShiftedScale) {
  TickCount unset(false);
  EXPECT_EQ(0u, unset.value_);

  ASSERT_NE(0u, sg_tick_base);  // taken at load
  // value_ is 2000000000 plus the milliseconds since sg_tick_base: with a base of 1000 and a
  // reading of 1250 it would be 2000000250. The readings on either side give the bounds.
  uint64_t since_load_before = TickCountMs() - sg_tick_base;
  TickCount now(true);
  uint64_t since_load_after = TickCountMs() - sg_tick_base;
  EXPECT_LE(2000000000u + since_load_before, now.value_);
  EXPECT_GE(2000000000u + since_load_after, now.value_);

  TickCount later;
  EXPECT_EQ(&later, &later.SetToNow());
  EXPECT_LE(now.value_, later.value_);
}

TEST(TickCountTest, DifferenceIsTheElapsedMilliseconds) {
  TickCount begin;
  begin.SetToNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  TickCount end;
  end.SetToNow();
  // Cutting to whole milliseconds cannot bring this below 30: from 100.9 to 130.9 the stored
  // values still differ by 130 - 100. There is no upper bound, as a sleep may last longer than
  // asked.
  EXPECT_GE(end.value_ - begin.value_, 30u);
}

}  // namespace
