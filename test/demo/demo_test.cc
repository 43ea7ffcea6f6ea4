// The demo as a user runs it: it refuses a place it cannot use, with a message
// and exit status 1, and otherwise leaves the server's key pair beside its
// logs and ends with a vexa_decode command that reads its files.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/appender_log_dirs.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "tools/vexa/hex_bytes.h"
#include "tools/vexa/openssl_ecdh.h"

namespace {

using vantrel_test::NamesInListingOrder;
using vantrel_test::ProgramRun;
using vantrel_test::RunProgram;
using vantrel_test::TempDir;

// A file that cannot be opened gives an empty string rather than an error, so a missing key file
// shows up in the size checks of the second test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty text passes as well, which is why the caller also checks the length.
bool AllHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

struct RefusedCase {
  const char* name;
  // Prepares the scratch directory and answers the demo's arguments.
  std::vector<std::string> (*arguments)(const TempDir& scratch);
  // A piece of the expected error text, matched anywhere in stderr.
  const char* says;
};

std::vector<std::string> RegularFile(const TempDir& scratch) {
  std::ofstream(scratch.File("file")) << "not a directory";
  return {scratch.File("file")};
}

// The parent of the requested path is a file, so no directory can be created there.
std::vector<std::string> BelowARegularFile(const TempDir& scratch) {
  std::ofstream(scratch.File("file")) << "not a directory";
  return {scratch.File("file") + "/logs"};
}

std::vector<std::string> NonEmptyDirectory(const TempDir& scratch) {
  // The directory has to exist first, since opening a stream for writing does not create it.
  mkdir(scratch.File("dir").c_str(), 0700);
  std::ofstream(scratch.File("dir/notes.txt")) << "keep me";
  return {scratch.File("dir")};
}

// Nothing can be created directly under /proc, even by root, so this case does not depend on who
// runs the test.
std::vector<std::string> UnwritablePath(const TempDir&) { return {"/proc/vantrel-demo-test"}; }

std::vector<std::string> TwoDirectories(const TempDir& scratch) {
  return {scratch.File("a"), scratch.File("b")};
}

TEST(DemoTest, RefusesAPlaceItCannotUse) {
  const RefusedCase cases[] = {
      {"regular file", &RegularFile, "cannot use "},
      {"below a regular file", &BelowARegularFile, "cannot use "},
      {"non-empty directory", &NonEmptyDirectory, "it is not empty"},
      {"unwritable path", &UnwritablePath, "cannot use /proc/vantrel-demo-test"},
      {"two directories", &TwoDirectories, "usage: vantrel_demo [directory]"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    std::vector<std::string> argv = c.arguments(scratch);
    // Taken after the case has placed its own files and before the demo starts, so a difference
    // afterwards is the demo's doing.
    const std::vector<std::string> before = NamesInListingOrder(scratch.path());
    argv.insert(argv.begin(), VANTREL_DEMO);
    const ProgramRun run = RunProgram(argv);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(NamesInListingOrder(scratch.path()), before);
    // The scratch listing names the directory itself; this looks inside it for added or lost
    // files.
    if (c.arguments == &NonEmptyDirectory) {
      EXPECT_EQ(NamesInListingOrder(scratch.File("dir")), std::vector<std::string>{"notes.txt"});
    }
  }
}

TEST(DemoTest, LeavesItsKeyPairAndTheCommandThatDecodesItsFiles) {
  TempDir scratch;
  // The spaces and the apostrophe would break the printed command in a shell unless the demo
  // quotes the path.
  const std::string root = scratch.File("new dir's logs");  // made by the demo, quoted by it
  const ProgramRun run = RunProgram({VANTREL_DEMO, root});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string key = ReadFile(root + "/server.key");
  const std::string pub = ReadFile(root + "/server.pub");
  // Two digits a byte: 64 digits are a 32-byte private key, 128 a 64-byte public key. The exact
  // sizes also rule out a trailing newline.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_TRUE(AllHex(key)) << key;
  EXPECT_EQ(pub.size(), 128u);
  // Derives the public key from the private one, proving that the two files belong together.
  EXPECT_EQ(OpenSslPublicKey(HexToBytes(key)), HexToBytes(pub));
  struct stat key_stat;
  ASSERT_EQ(stat((root + "/server.key").c_str(), &key_stat), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(key_stat.st_mode & 0777, 0600u);

  // The last line is the command; it decodes every file without damage.
  const size_t last = run.out.rfind('\n', run.out.size() - 2);
  // The search starts before the closing newline: in "a\nb\n" it begins at index 2 and finds 1,
  // leaving "b\n" as the command.
  ASSERT_NE(last, std::string::npos);
  const std::string command = run.out.substr(last + 1);
  EXPECT_NE(command.find(" --key "), std::string::npos) << command;
  // Run through bash so that the printed quoting is itself tested.
  const ProgramRun decoded = RunProgram({"bash", "-c", command});
  EXPECT_EQ(decoded.status, 0) << command << decoded.err;
  for (const char* record :
       {"crashed process: hello from libvantrel", "second process: disk 91% full",
        "user alice signed in"}) {
    EXPECT_NE(decoded.out.find(record), std::string::npos) << record;
  }
}

}  // namespace
