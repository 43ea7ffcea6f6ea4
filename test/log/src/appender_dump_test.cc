// Dump files and the hex rendering of memory.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "log/src/appender_dump_rows.h"
#include "support/appender_test_access.h"
#include "support/child_process.h"
#include "support/record_capture.h"

using vantrel_test::AppenderDirs;
using vantrel_test::ListNames;
using vantrel_test::ReadFile;

namespace {

// Builds expected text with the same row function the dumps are checked against, so the larger
// tests below check row splitting and limits, while the literal rows in the next test pin the
// format itself.
std::string Row(const std::string& bytes) {
  std::string text;
  AppendDumpRow(text, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return text;
}

TEST(AppenderDumpTest, RowShowsHexAndPrintableCharacters) {
  struct Case {
    std::string bytes;
    std::string row;
  };
  // Each byte takes three columns in both lines, which keeps a character under its hex pair. Bytes
  // such as 0x01, 0x7f, 0x80 and 0xff leave their columns blank, and an empty row still gives both
  // line ends.
  const Case cases[] = {
      {"AB\x01", "41 42 01 \nA  B     \n"},
      {std::string("\x20\x7f\x80\xff\x21\x7e", 6), "20 7f 80 ff 21 7e \n            !  ~  \n"},
      {"", "\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Row(c.bytes), c.row);
}

TEST(AppenderDumpTest, DumpWritesTheBlockAndShowsAtMost32Rows) {
  struct Case {
    size_t len;
    size_t rows;
    size_t last_row_bytes;
  };
  // Rows hold 16 bytes: 20 bytes split into 16 + 4, and 512 fill exactly 32 rows. 600 bytes would
  // need 38 rows, so the text stops after 32 full ones while the file still gets all 600 bytes.
  const Case cases[] = {{3, 1, 3}, {20, 2, 4}, {512, 32, 16}, {600, 32, 16}};
  for (const Case& c : cases) {
    AppenderDirs dirs;
    std::string block(c.len, '\0');
    // The pattern repeats only after 256 bytes, so a row taken from a neighbouring offset would
    // differ. It also puts a zero byte at index 73, which would expose a write that stops at a
    // terminator.
    for (size_t i = 0; i < c.len; ++i) block[i] = static_cast<char>(i * 7 + 1);

    errno = 1234;
    std::string text = dirs.appender().Dump(block.data(), block.size());
    EXPECT_EQ(errno, 1234);

    std::vector<std::string> days = ListNames(dirs.log_dir());
    ASSERT_EQ(days.size(), 1u) << c.len;
    EXPECT_EQ(days[0].size(), 8u);
    std::vector<std::string> files = ListNames(dirs.log_dir() + "/" + days[0]);
    ASSERT_EQ(files.size(), 1u);
    const std::string& name = files[0];
    EXPECT_EQ(name.substr(0, 8), days[0]);
    // The directory's eight characters and six more come before this suffix, so a 20-byte dump has
    // "_20.dump" from index 14 on.
    EXPECT_EQ(name.substr(14), "_" + std::to_string(c.len) + ".dump");
    const std::string path = dirs.log_dir() + "/" + days[0] + "/" + name;
    EXPECT_EQ(ReadFile(path), block);

    std::string expected = "\n dump file to " + path + " :\n";
    for (size_t r = 0; r < c.rows; ++r) {
      size_t n = r + 1 == c.rows ? c.last_row_bytes : 16;
      expected += Row(block.substr(r * 16, n));
    }
    EXPECT_EQ(text, expected) << c.len;
  }
}

TEST(AppenderDumpTest, DumpRefusesWithoutWritingAnything) {
  AppenderDirs dirs;
  const char bytes[] = "abc";
  vantrel_test::RecordCapture capture;
  EXPECT_STREQ(dirs.appender().Dump(nullptr, 3), "");
  EXPECT_STREQ(dirs.appender().Dump(bytes, 0), "");
  // Cleared only after the two argument cases, so that those are refused for their arguments and
  // not for the empty directory.
  dirs.config().logdir.clear();
  EXPECT_STREQ(dirs.appender().Dump(bytes, 3), "");
  EXPECT_TRUE(ListNames(dirs.log_dir()).empty());
  EXPECT_TRUE(capture.Matching("ASSERT").empty());
}

TEST(AppenderDumpTest, DumpIntoMissingLogDirectoryReportsAndKeepsErrno) {
  AppenderDirs dirs;
  dirs.config().logdir = dirs.root() + "/gone";
  vantrel_test::RecordCapture capture;
  // The report must carry the error of the failed open (2), while the caller gets its own 77 back.
  errno = 77;
  EXPECT_STREQ(dirs.appender().Dump("abc", 3), "");
  EXPECT_EQ(errno, 77);
  auto reports = capture.Matching("[ASSERT(nullptr != fileid)]");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].text.find(dirs.root() + "/gone/"), std::string::npos);
  EXPECT_NE(reports[0].text.find("errno:(2, No such file or directory)"), std::string::npos);
  EXPECT_EQ(reports[0].info.line, 975);
  EXPECT_EQ(reports[0].funcname, "Dump");
}

TEST(AppenderDumpTest, DumpTextBelongsToItsThreadUntilTheNextCall) {
  AppenderDirs dirs;
  const char* first = dirs.appender().Dump("first", 5);
  std::string first_copy = first;
  std::string other;
  // The other thread copies its text before it ends, and the join makes that copy complete before
  // the comparisons.
  std::thread([&] { other = dirs.appender().Dump("other thread", 12); }).join();
  EXPECT_EQ(std::string(first), first_copy);
  EXPECT_NE(other, first_copy);
}

TEST(AppenderDumpTest, MemoryDumpStaysWithin4096Bytes) {
  struct Case {
    size_t len;
    size_t full_rows;
    size_t last_row_bytes;  // 0: none
  };
  // A full row of 32 bytes takes 2 * (32 * 3 + 1) = 194 characters, so 21 rows take 4074. For 1000
  // bytes the 13-character heading brings this to 4087, and a one-byte row of 8 still fits (4095).
  // For 100000 the heading has 15, and 4089 + 8 would pass 4096.
  const Case cases[] = {{1, 0, 1}, {32, 1, 0}, {33, 1, 1}, {1000, 21, 1}, {100000, 21, 0}};
  for (const Case& c : cases) {
    std::string block(c.len, '\0');
    for (size_t i = 0; i < c.len; ++i) block[i] = static_cast<char>(i);
    errno = 55;
    std::string text = zet_vantrel_memory_dump(block.data(), block.size());
    EXPECT_EQ(errno, 55);
    std::string expected = "\n" + std::to_string(c.len) + " bytes:\n";
    for (size_t r = 0; r < c.full_rows; ++r) expected += Row(block.substr(r * 32, 32));
    if (c.last_row_bytes) expected += Row(block.substr(c.full_rows * 32, c.last_row_bytes));
    EXPECT_EQ(text, expected) << c.len;
    EXPECT_LE(text.size(), 4096u);
  }
  EXPECT_STREQ(zet_vantrel_memory_dump(nullptr, 10), "");
  EXPECT_STREQ(zet_vantrel_memory_dump("x", 0), "");
}

// Dumps asked for from an exit handler on the main thread, after the
// thread's thread-local objects are gone: they answer an empty text instead
// of reusing a destroyed one. The child ends with 0 only when they do.
AppenderDirs* g_exit_dirs = nullptr;
void DumpAtExit() {
  const std::string block(40, 'z');
  // Both dumps run before the delete because the second needs the appender.
  bool memory_dump_empty = *zet_vantrel_memory_dump(block.data(), block.size()) == '\0';
  bool dump_empty = *g_exit_dirs->appender().Dump(block.data(), block.size()) == '\0';
  delete g_exit_dirs;
  if (!memory_dump_empty) _exit(5);
  if (!dump_empty) _exit(6);
}

TEST(AppenderDumpTest, DumpsFromAnExitHandlerAnswerEmpty) {
  // The appender is made in the child: forking after its threads started
  // could copy a lock that one of them held.
  int status = vantrel_test::RunInChild([] {
    g_exit_dirs = new AppenderDirs();
    atexit(&DumpAtExit);
    // Forty bytes render to well over a hundred characters, too long for a string's inline
    // storage.
    const std::string block(40, 'y');
    // Both texts hold heap storage on this thread before the exit.
    if (*zet_vantrel_memory_dump(block.data(), block.size()) == '\0') return 3;
    if (*g_exit_dirs->appender().Dump(block.data(), block.size()) == '\0') return 4;
    return 0;
  });
  // 3 or 4 means a dump was already empty before the exit, 5 or 6 that one still gave text in the
  // handler.
  EXPECT_EQ(status, 0);
}

}  // namespace
