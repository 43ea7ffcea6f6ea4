// Growth, zeroing and the failed-check reports of the growable byte buffer.
#include "comm/autobuffer.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "support/record_capture.h"

#ifdef __SANITIZE_ADDRESS__
// Let an impossible allocation fail with null, as it does without the
// sanitizer, so that the out-of-memory path can be exercised.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

using vantrel_test::CapturedRecord;
using vantrel_test::RecordCapture;

// The allocation unit handed to each buffer in these tests, so the capacities expected below are
// multiples of it: 1 byte takes 128, 129 bytes take 256.
constexpr size_t kUnit = 128;

// Checks the half-open range from..to, so an empty range passes without a read. Nothing here
// checks bounds: to must not exceed the buffer's capacity.
bool AllZero(const AutoBuffer& buffer, size_t from, size_t to) {
  const unsigned char* p = static_cast<const unsigned char*>(buffer.Ptr(0));
  for (size_t i = from; i < to; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Takes the size from Length() and not from a terminator, so zero bytes inside the data are
// compared too.
std::string Content(const AutoBuffer& buffer) {
  return std::string(static_cast<const char*>(buffer.Ptr(0)), buffer.Length());
}

// The line, function and text must match the report exactly. The line is a fixed number, so a
// change that shifts the reporting checks in the buffer's code needs the numbers passed here
// changed as well.
void ExpectReport(const CapturedRecord& r, int line, const char* func, const std::string& text) {
  EXPECT_EQ(kLevelFatal, r.info.level);
  EXPECT_EQ("comm/autobuffer", r.filename);
  EXPECT_EQ(line, r.info.line);
  EXPECT_EQ(func, r.funcname);
  EXPECT_EQ(text, r.text);
}

TEST(AutoBufferTest, FreshBufferHasNoStorage) {
  AutoBuffer buffer(kUnit);
  EXPECT_EQ(nullptr, buffer.Ptr(0));
  EXPECT_EQ(0u, buffer.Length());
  EXPECT_EQ(0u, buffer.Capacity());
  EXPECT_EQ(0, buffer.Pos());
}

// One operation on a fresh buffer: what it leaves, and that every byte of the
// capacity behind the data is zero.
TEST(AutoBufferTest, GrowsToTheNextMultipleOfTheUnit) {
  enum Op { kSequential, kReserveCounted, kReserveUncounted };
  struct Case {
    const char* name;
    Op op;
    size_t len;
    size_t capacity, length;
    // A sequential write moves the position with the length; a reservation leaves it at 0 even
    // when its bytes are counted.
    off_t pos;
  } cases[] = {
      {"one byte", kSequential, 1, 128, 1, 1},
      {"exactly one unit", kSequential, 128, 128, 128, 128},
      {"one past a unit", kSequential, 129, 256, 129, 129},
      {"200 bytes", kSequential, 200, 256, 200, 200},
      {"reserve a block header", kReserveCounted, 74, 128, 74, 0},
      {"reserve without counting", kReserveUncounted, 74, 128, 0, 0},
      {"reserve two units", kReserveCounted, 256, 256, 256, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordCapture capture;
    AutoBuffer buffer(kUnit);
    // The fill is non-zero so that written bytes cannot pass for the zeroed rest of the capacity.
    std::vector<unsigned char> data(c.len, 0xAB);
    switch (c.op) {
      case kSequential: buffer.Write(data.data(), data.size()); break;
      case kReserveCounted: buffer.ReserveWrite(c.len, true); break;
      case kReserveUncounted: buffer.ReserveWrite(c.len, false); break;
    }
    EXPECT_EQ(c.capacity, buffer.Capacity());
    EXPECT_EQ(c.length, buffer.Length());
    EXPECT_EQ(c.pos, buffer.Pos());
    // A reservation stores no data, so its whole capacity must be zero, counted bytes included.
    // After the 129-byte write the check covers bytes 129 to 255.
    const size_t written = c.op == kSequential ? c.len : 0;
    EXPECT_TRUE(AllZero(buffer, written, buffer.Capacity()));
    EXPECT_TRUE(capture.Records().empty());
  }
}

TEST(AutoBufferTest, SequentialWritesAppendAndKeepContentAcrossGrowth) {
  AutoBuffer buffer(kUnit);
  const std::string first(100, 'a'), second(100, 'b');
  buffer.Write(first.data(), first.size());
  // Starts at position 100 and needs 200 bytes, more than the 128 held, so this write forces the
  // growth that the first 100 bytes must survive.
  buffer.Write(second.data(), second.size());
  EXPECT_EQ(first + second, Content(buffer));
  EXPECT_EQ(200, buffer.Pos());
  EXPECT_EQ(256u, buffer.Capacity());
  EXPECT_TRUE(AllZero(buffer, 200, 256));
}

TEST(AutoBufferTest, PositionedWriteOverwritesWithoutMovingThePosition) {
  AutoBuffer buffer(kUnit);
  buffer.Write("0123456789", 10);
  buffer.Write(off_t{2}, "xy", 2);
  EXPECT_EQ("01xy456789", Content(buffer));
  EXPECT_EQ(10, buffer.Pos());
  // Ends at 8 + 4 = 12, so the length grows from 10 to 12 while the position stays at 10.
  buffer.Write(off_t{8}, "ABCD", 4);  // runs past the end: the length follows
  EXPECT_EQ("01xy4567ABCD", Content(buffer));
  EXPECT_EQ(10, buffer.Pos());
}

TEST(AutoBufferTest, WriteBeyondTheDataReportsAndLeavesAGapOfZeros) {
  RecordCapture capture;
  AutoBuffer buffer(kUnit);
  buffer.Write("abcd", 4);
  // Offset 10 lies past the 4 bytes held. The check only reports and the write still happens: the
  // length becomes 10 + 6 = 16 and bytes 4 to 9 stay zero.
  buffer.Write(off_t{10}, "uvwxyz", 6);

  auto records = capture.Records();
  ASSERT_EQ(1u, records.size());
  ExpectReport(records[0], 103, "Write", "[ASSERT((size_t)_pos <= Length())]");
  EXPECT_EQ(128u, buffer.Capacity());
  EXPECT_EQ(16u, buffer.Length());
  EXPECT_EQ(4, buffer.Pos());
  // The explicit 16 is needed because a string built from the literal alone would end at its first
  // zero byte.
  EXPECT_EQ(std::string("abcd\0\0\0\0\0\0uvwxyz", 16), Content(buffer));
}

// Misuse is reported; nothing is copied from a null source or to a negative
// position, and the buffer keeps what it held.
TEST(AutoBufferTest, MisuseIsReportedAndChangesNothing) {
  struct Case {
    const char* name;
    off_t pos;
    bool null_source;
    size_t len;
    // Source lines of the expected reports, in order. Position -1 fails two checks: it is below 0,
    // and cast to size_t it becomes the largest value, far above the length of 4.
    std::vector<int> lines;
  } cases[] = {
      {"empty write from null", 2, true, 0, {}},
      {"null source with a length", 2, true, 5, {101}},
      {"negative position", -1, false, 3, {102, 103}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutoBuffer buffer(kUnit);
    buffer.Write("abcd", 4);
    RecordCapture capture;
    buffer.Write(c.pos, c.null_source ? nullptr : "xyz", c.len);

    auto records = capture.Records();
    // Stops the test on a different count, since the loop below indexes c.lines by the number of
    // records.
    ASSERT_EQ(c.lines.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(c.lines[i], records[i].info.line);
    EXPECT_EQ("abcd", Content(buffer));
    EXPECT_EQ(128u, buffer.Capacity());
    EXPECT_EQ(4, buffer.Pos());
  }
}

TEST(AutoBufferTest, ReportsFailedCheckTexts) {
  AutoBuffer buffer(kUnit);
  RecordCapture capture;
  buffer.Write(nullptr, 1);
  buffer.Write(off_t{-1}, "x", 1);
  auto records = capture.Records();
  // One report comes from the null source and two from the negative position.
  ASSERT_EQ(3u, records.size());
  ExpectReport(records[0], 101, "Write", "[ASSERT(NULL != _pbuffer || 0 == _len)]");
  ExpectReport(records[1], 102, "Write", "[ASSERT(0 <= _pos)]");
  ExpectReport(records[2], 103, "Write", "[ASSERT((size_t)_pos <= Length())]");
}

TEST(AutoBufferTest, GrowthBeyondFiftyMebibytesIsReportedAndStands) {
  struct Case {
    size_t len;
    // The limit itself, 50 * 1024 * 1024 = 52428800, passes silently. One byte more is reported,
    // yet the buffer still grows, to the next multiple of 128, which is 52428928.
    bool reported;
  } cases[] = {{52428800, false}, {52428801, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    RecordCapture capture;
    AutoBuffer buffer(kUnit);
    buffer.ReserveWrite(c.len, true);
    EXPECT_EQ((c.len + kUnit - 1) / kUnit * kUnit, buffer.Capacity());
    EXPECT_EQ(c.len, buffer.Length());
    auto records = capture.Records();
    if (!c.reported) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(1u, records.size());
    ExpectReport(records[0], 314, "__FitSize", "[ASSERT(_len <= 50 * 1024 * 1024)]52428801");
  }
}

TEST(AutoBufferTest, FailedGrowthReportsAndDropsTheStorage) {
  AutoBuffer buffer(kUnit);
  buffer.Write("0123456789", 10);
  RecordCapture capture;
  // 2^62 bytes is more than the allocator can supply, so the growth fails without using real
  // memory.
  const size_t huge = size_t{1} << 62;
  buffer.ReserveWrite(huge, true);

  auto records = capture.Records();
  ASSERT_EQ(1u, records.size());
  // The reservation starts at position 10, so the report gives 2^62 + 10 as the length and 2^62 +
  // 128 as the rounded size. The capacity it names is the 128 held before the failure.
  const size_t asked = huge + 10;  // behind the position
  ExpectReport(records[0], 304, "__FitSize",
               "[ASSERT(p)]_len=" + std::to_string(asked) +
                   ", m_nMallocUnitSize=128, nMallocSize=" +
                   std::to_string((asked + kUnit - 1) / kUnit * kUnit) + ", m_nCapacity=128");
  // The old ten bytes go with the storage. Length and position must return to 0 too, or the next
  // write would start behind data that no longer exists.
  EXPECT_EQ(0u, buffer.Capacity());
  EXPECT_EQ(nullptr, buffer.Ptr(0));
  EXPECT_EQ(0u, buffer.Length());
  EXPECT_EQ(0, buffer.Pos());

  // The buffer is usable again afterwards.
  buffer.Write("ab", 2);
  EXPECT_EQ("ab", Content(buffer));
}

// A length that would wrap around the address space must not become a small
// allocation followed by a huge copy.
TEST(AutoBufferTest, LengthThatWrapsAroundFailsToGrow) {
  AutoBuffer buffer(kUnit);
  buffer.Write("0123456789", 10);
  RecordCapture capture;
  const char source[4] = "abc";
  // 5 + (SIZE_MAX - 2) wraps around to 2, which would seem to fit the 128 bytes held. The copy
  // must not start, as the source has only 4 bytes.
  buffer.Write(off_t{5}, source, SIZE_MAX - 2);

  auto records = capture.Records();
  ASSERT_EQ(1u, records.size());
  // The same report line as for a failed allocation, so the wrapped length ends on that path and
  // also drops the storage.
  EXPECT_EQ(304, records[0].info.line);
  EXPECT_EQ(0u, buffer.Capacity());
  EXPECT_EQ(0u, buffer.Length());
}

}  // namespace
