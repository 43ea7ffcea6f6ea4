// PtrBuffer clamps every write to its memory and reports misuse with the
// unit's fixed report lines.
#include "comm/ptrbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/record_capture.h"

namespace {

using vantrel_test::RecordCapture;

// Lines of comm/ptrbuffer reported while running f.
template <typename F>
std::vector<int> ReportedLines(F f) {
  // The capture must exist before f runs. The numbers are returned in the order of the reports,
  // and a record from another source file fails the check in the loop.
  RecordCapture capture;
  f();
  std::vector<int> lines;
  for (const auto& r : capture.Records()) {
    EXPECT_EQ("comm/ptrbuffer", r.filename);
    lines.push_back(r.info.line);
  }
  return lines;
}

TEST(PtrBufferTest, SequentialWritesAreCutAtMaximum) {
  char mem[16] = {0};
  PtrBuffer view(mem, 0, sizeof(mem));
  view.Write("abcdef", 6);
  EXPECT_EQ(6u, view.Length());
  EXPECT_EQ(6, view.Pos());
  EXPECT_EQ(0, memcmp(mem, "abcdef", 6));

  // Starts at position 6 with 10 bytes of room, so only "0123456789" of the 16 bytes is copied,
  // and length and position both stop at 16.
  view.Write("0123456789ABCDEF", 16);
  EXPECT_EQ(16u, view.Length());
  EXPECT_EQ(16, view.Pos());
  EXPECT_EQ(0, memcmp(mem + 6, "0123456789", 10));

  // A full buffer is not misuse: position 16 equals the length, so the byte is dropped without a
  // report.
  std::vector<int> lines = ReportedLines([&] { view.Write("x", 1); });
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(16u, view.Length());
  EXPECT_EQ(16, view.Pos());
  // At the maximum, PosPtr is one past the last byte: it may be compared but not dereferenced.
  EXPECT_EQ(static_cast<void*>(mem + 16), view.PosPtr());
}

TEST(PtrBufferTest, PositionedWriteMovesNeitherLengthNorPosition) {
  char mem[16];
  memset(mem, '.', sizeof(mem));
  PtrBuffer view(mem, 16, 16);
  view.Write("XY", 2, 3);
  EXPECT_EQ("...XY...........", std::string(mem, 16));
  EXPECT_EQ(16u, view.Length());
  EXPECT_EQ(0, view.Pos());
}

TEST(PtrBufferTest, WriteBeyondDataIsReportedButWritten) {
  char mem[32];
  memset(mem, '.', sizeof(mem));
  PtrBuffer view(mem, 16, 32);
  // Position 20 lies past the 16 bytes of data, hence the report, but below the maximum of 32,
  // hence the copy. The length becomes 20 + 4 = 24, and the gap at 16 to 19 keeps its old bytes.
  EXPECT_EQ(std::vector<int>{65}, ReportedLines([&] { view.Write("wxyz", 4, 20); }));
  EXPECT_EQ(24u, view.Length());
  EXPECT_EQ("....wxyz", std::string(mem + 16, 8));
}

// A position at or past the maximum copies nothing and never claims data
// beyond the memory, whatever the position or the length asked for.
TEST(PtrBufferTest, WriteAtOrPastMaximumKeepsTheLength) {
  struct Case {
    size_t length;
    off_t pos;
    size_t len;
    std::vector<int> lines;
  } cases[] = {
      {16, 32, 4, {65}},
      {16, 40, 4, {65}},
      {16, 32, 0, {65}},
      {32, 32, 4, {}},
      {32, 1000000, 1, {65}},
  };
  for (const Case& c : cases) {
    // Eight bytes more than the maximum of 32 given to the view, so a write that runs past the
    // maximum shows up as a changed dot.
    char mem[40];
    memset(mem, '.', sizeof(mem));
    PtrBuffer view(mem, c.length, 32);
    EXPECT_EQ(c.lines, ReportedLines([&] { view.Write("wxyz", c.len, c.pos); }))
        << "pos " << c.pos << " len " << c.len;
    EXPECT_EQ(c.length, view.Length()) << "pos " << c.pos;
    EXPECT_EQ(std::string(40, '.'), std::string(mem, 40)) << "pos " << c.pos;
  }
}

TEST(PtrBufferTest, MisuseReportsAndNeverTouchesOutsideMemory) {
  char mem[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  char guard[8];
  memcpy(guard, mem, sizeof(mem));
  PtrBuffer view(mem, 4, 8);

  // A null source is reported even when no bytes are asked for.
  EXPECT_EQ(std::vector<int>{63}, ReportedLines([&] { view.Write(nullptr, 0, 0); }));
  // This write has no position argument, so it still moves the position: 0 + 5, clamped to the
  // data length 4, which is the value checked at the end.
  EXPECT_EQ(std::vector<int>{63}, ReportedLines([&] { view.Write(nullptr, 5); }));
  // A negative position is reported (and, as unsigned, beyond the data).
  EXPECT_EQ((std::vector<int>{64, 65}), ReportedLines([&] { view.Write("zz", 2, -1); }));
  EXPECT_EQ(0, memcmp(mem, guard, sizeof(mem)));
  EXPECT_EQ(4u, view.Length());
  // The position moves by the length asked for, clamped to the data.
  EXPECT_EQ(4, view.Pos());
}

TEST(PtrBufferTest, LengthClampsAndReports) {
  // The position is compared with the length asked for, before that is clamped: 40 with 40 reports
  // only 117, and both end at 32. A position of 5 with length 3 reports 116 and becomes 3. A
  // position of -1 reports 115 and also 116, as it is huge when unsigned, and ends at 0.
  struct Case {
    off_t pos;
    size_t len;
    std::vector<int> lines;
    size_t want_length;
    off_t want_pos;
  } cases[] = {
      {2, 10, {}, 10, 2},
      {5, 3, {116}, 3, 3},
      {0, 40, {117}, 32, 0},
      {-1, 4, {115, 116}, 4, 0},
      {40, 40, {117}, 32, 32},
      {0, 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    char mem[32] = {0};
    // Starts with length 0, so the row {2, 10} shows that the length may grow without a report.
    PtrBuffer view(mem, 0, 32);
    EXPECT_EQ(c.lines, ReportedLines([&] { view.Length(c.pos, c.len); }))
        << "pos " << c.pos << " len " << c.len;
    EXPECT_EQ(c.want_length, view.Length());
    EXPECT_EQ(c.want_pos, view.Pos());
  }
}

TEST(PtrBufferTest, AttachViewsWholeMemoryAndEmptyingKeepsBytes) {
  std::vector<char> block(153600, 'k');
  PtrBuffer view;
  EXPECT_EQ(nullptr, view.Ptr());
  EXPECT_EQ(0u, view.MaxLength());
  view.Attach(block.data(), block.size());
  EXPECT_EQ(153600u, view.Length());
  EXPECT_EQ(153600u, view.MaxLength());
  EXPECT_EQ(0, view.Pos());
  // Emptying resets only the length; the old bytes stay in the block until something overwrites
  // them.
  view.Length(0, 0);
  EXPECT_EQ(0u, view.Length());
  EXPECT_EQ('k', block[0]);
}

TEST(PtrBufferTest, ConstructorReportsLengthAboveMaximumAndClamps) {
  char mem[10] = {0};
  PtrBuffer* view = nullptr;
  // Allocated on the heap so that the constructor runs inside the capture while the object remains
  // usable afterwards.
  EXPECT_EQ(std::vector<int>{39}, ReportedLines([&] { view = new PtrBuffer(mem, 20, 10); }));
  EXPECT_LE(view->Length(), view->MaxLength());
  delete view;
}

}  // namespace
