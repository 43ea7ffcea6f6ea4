// Mapping the cache file: creation of a zero-filled file, existing files of
// any size mapped as they are, refused arguments and Boost failures.
#include "comm/mmap_util.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/record_capture.h"
#include "support/scoped_level.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using vantrel_test::RecordCapture;
using vantrel_test::ScopedLevel;
using vantrel_test::TempDir;

// Runs OpenMappedFile and CloseMappedFile against real files in a temporary directory and checks
// both sides: the bytes seen through the mapping and the bytes read back from disk. The fixture
// owns the directory and one mapping object, which a test may open several times. This size is
// what most tests ask for; it sets the length of a newly created file, while an existing file
// keeps its own length. Tests close the mapping before they read back written data.
constexpr uint32_t kCacheSize = 153600;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before anyone maps it.
  std::ofstream(path, std::ios::binary) << content;
}

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // The letters repeat every 26 bytes (index 25 gives 'z', index 26 gives 'a' again), so zeroed or
  // shifted content differs from the original.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  // Runs even after a failed ASSERT has left the test early. Tests that already closed the mapping
  // rely on a second close being harmless.
  void TearDown() override { CloseMappedFile(map_); }

  bool DirIsEmpty() const { return stdfs::is_empty(dir_.path()); }

  // Declared before map_, so it is destroyed after it: the mapping goes away before its directory
  // does.
  TempDir dir_;
  boost::iostreams::mapped_file map_;
};

TEST_F(MappedFileTest, RefusedArgumentsTouchNothing) {
  const std::string path = dir_.File("a.mmap3");
  struct Case {
    const char* name;
    const char* path;
    uint32_t size;
  } cases[] = {
      {"null path", nullptr, kCacheSize},
      {"empty path", "", kCacheSize},
      {"size 0", path.c_str(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(OpenMappedFile(c.path, c.size, map_));
    EXPECT_FALSE(map_.is_open());
    EXPECT_TRUE(DirIsEmpty());
  }
}

TEST_F(MappedFileTest, NewFileIsCreatedZeroFilledAndShared) {
  const std::string path = dir_.File("a.mmap3");
  // With the umask cleared, the mode found below is exactly the one the file was created with; a
  // strict umask could hide a mode that is too wide. The old value is restored before the ASSERT,
  // which could otherwise leave the test with the mask still cleared.
  const mode_t saved_umask = umask(0);
  const bool opened = OpenMappedFile(path.c_str(), kCacheSize, map_);
  umask(saved_umask);
  ASSERT_TRUE(opened);
  // Private to its owner, and allocated, so the mapping cannot fault for room.
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // st_blocks counts units of 512 bytes, so 153600 bytes need at least 300 of them. A sparse file
  // would have the right length but fewer blocks.
  EXPECT_GE(st.st_blocks * 512, static_cast<off_t>(kCacheSize));
  ASSERT_TRUE(map_.is_open());
  ASSERT_EQ(kCacheSize, map_.size());
  EXPECT_EQ(std::string(kCacheSize, '\0'), std::string(map_.const_data(), map_.size()));
  EXPECT_EQ(std::string(kCacheSize, '\0'), ReadFile(path));

  // Writes through the mapping reach the file.
  memcpy(map_.data() + 10, "block", 5);
  CloseMappedFile(map_);
  EXPECT_FALSE(map_.is_open());
  const std::string content = ReadFile(path);
  ASSERT_EQ(kCacheSize, content.size());
  EXPECT_EQ("block", content.substr(10, 5));
}

// An existing file is mapped whole with its own length and never zeroed.
TEST_F(MappedFileTest, ExistingFileIsMappedAsItIs) {
  struct Case {
    size_t size;
    bool mapped;
  } cases[] = {{100, true}, {kCacheSize, true}, {kCacheSize + 4096, true}, {0, false}};
  // The third size is 153600 + 4096 = 157696 and must be mapped in full, not cut to the size asked
  // for. The empty file is refused, not grown.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The size in the name gives each row its own file, so no row finds content left by another.
    const std::string path = dir_.File("existing" + std::to_string(c.size));
    const std::string content = Pattern(c.size);
    WriteFile(path, content);

    EXPECT_EQ(c.mapped, OpenMappedFile(path.c_str(), kCacheSize, map_));
    if (c.mapped) {
      ASSERT_EQ(c.size, map_.size());
      EXPECT_EQ(content, std::string(map_.const_data(), map_.size()));
    } else {
      EXPECT_FALSE(map_.is_open());
    }
    CloseMappedFile(map_);
    EXPECT_EQ(content, ReadFile(path));  // still there, unchanged
  }
}

TEST_F(MappedFileTest, OpenMappingMovesToTheNewFile) {
  const std::string first = dir_.File("first.mmap3"), second = dir_.File("second.mmap3");
  ASSERT_TRUE(OpenMappedFile(first.c_str(), 256, map_));
  // There is deliberately no close in between: opening again has to replace the mapping held in
  // map_. The write below must then reach only the second file.
  ASSERT_TRUE(OpenMappedFile(second.c_str(), 512, map_));
  ASSERT_EQ(512u, map_.size());
  memcpy(map_.data(), "second", 6);
  CloseMappedFile(map_);
  EXPECT_EQ(std::string(256, '\0'), ReadFile(first));
  EXPECT_EQ("second", ReadFile(second).substr(0, 6));
}

TEST_F(MappedFileTest, ClosingAClosedMappingDoesNothing) {
  CloseMappedFile(map_);
  EXPECT_FALSE(map_.is_open());
  EXPECT_TRUE(static_cast<bool>(!!map_));  // no error state either
}

// Boost's own failure is caught: a record when level 5 is enabled, the result
// false, and nothing left behind.
TEST_F(MappedFileTest, MissingDirectoryFailsAndReports) {
  const std::string path = dir_.File("missing/a.mmap3");
  for (const VantrelLogLevel level : {kLevelFatal, kLevelNone}) {
    SCOPED_TRACE(level);
    ScopedLevel scoped(level);
    // Created inside the loop, so a record from the fatal pass cannot be counted in the pass where
    // logging is off.
    RecordCapture capture;
    EXPECT_FALSE(OpenMappedFile(path.c_str(), kCacheSize, map_));
    EXPECT_FALSE(map_.is_open());
    EXPECT_TRUE(DirIsEmpty());

    auto records = capture.Matching("boost exception:");
    if (level == kLevelNone) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    // Has to be an ASSERT, because records[0] is read next.
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(kLevelFatal, records[0].info.level);
    EXPECT_EQ("vantrel", records[0].tag);
    EXPECT_EQ(27, records[0].info.line);
  }
}

}  // namespace
