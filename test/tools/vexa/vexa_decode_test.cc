// vexa_decode run as a process over log files made with the library's own
// block buffers: what it prints on standard output and standard error, and
// its exit status for whole files, damaged files, missing keys, unreadable
// files and bad usage.
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/block_fixture.h"
#include "support/program_run.h"
#include "support/server_key.h"
#include "support/temp_dir.h"
#include "tools/vexa/hex_bytes.h"
#include "tools/vexa/openssl_ecdh.h"

namespace vantrel_test {
namespace {

const char kUsageLine[] = "usage: vexa_decode [--key SERVER_PRIVATE_KEY_HEX] FILE...\n";

// The command macro may hold more than one word, so it is split first and args are appended after
// its last word.
ProgramRun Decode(const std::vector<std::string>& args) {
  std::vector<std::string> argv = CommandWords(VANTREL_VEXA_DECODE_COMMAND);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

// A failed ASSERT_* returns from this function alone, and the caller runs on. The result of fclose
// is checked because buffered bytes may reach the file, and fail to, only then.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(fclose(f), 0);
}

// Log files in a temporary directory, and what each decodes to.
class DecodeFiles {
 public:
  // Builds the whole, damaged and encrypted files, and the exact error text for the last two. The
  // expected texts are computed from the block sizes, so they hold however well the blocks
  // compress. The file of Missing() is not created.
  DecodeFiles() {
    first_ = AsyncBlock(BlockKind::kZlib, {"zlib line 1\n", "zlib line 2\n"});
    second_ = AsyncBlock(BlockKind::kZstd, {"zstd line 1\n"});
    notice_ = PlainBlock("a plain notice\n");
    WriteFile(Whole(), first_ + notice_ + second_);

    // A garbage run between two blocks, and a torn block at the end.
    const std::string garbage(40, '\xee'), torn = first_.substr(0, first_.size() - 5);
    WriteFile(Damaged(), first_ + garbage + second_ + torn);
    // Offsets follow the order first_, garbage, second_, torn. If first_ had 120 bytes and second_
    // 100, the garbage would cover 120-159 and the torn block would start at 260.
    const size_t garbage_at = first_.size(), torn_at = garbage_at + garbage.size() + second_.size();
    // Ranges include their last byte, hence each - 1. The magic 238 is the garbage byte 0xee in
    // decimal. The torn block still states the payload length it had when whole, which is the full
    // block's size less 74: 46 for a block of 120 bytes.
    damaged_err_ = Damaged() + ": damaged bytes " + std::to_string(garbage_at) + "-" +
                   std::to_string(garbage_at + garbage.size() - 1) + ": bad magic 238\n" +
                   Damaged() + ": damaged bytes " + std::to_string(torn_at) + "-" +
                   std::to_string(torn_at + torn.size() - 1) + ": payload of " +
                   std::to_string(first_.size() - 74) + " bytes runs past the input\n";

    const std::string key = ServerKey().PublicHex();
    // This block needs the server's private key; the notice behind it is plain and must be printed
    // with or without the key.
    secret_ = AsyncBlock(BlockKind::kZstd, {"secret line\n"}, key);
    WriteFile(Encrypted(), secret_ + notice_);
    // Opening a FIFO for reading normally blocks until a writer comes, so the decoder has to turn
    // this one down instead of waiting.
    EXPECT_EQ(mkfifo(Pipe().c_str(), 0600), 0);
    encrypted_err_ = Encrypted() + ": damaged bytes 0-" + std::to_string(secret_.size() - 1) +
                     ": encrypted block but no server key\n";
  }

  std::string Whole() const { return dir_.File("whole.vexa"); }
  std::string Damaged() const { return dir_.File("damaged.vexa"); }
  std::string Encrypted() const { return dir_.File("encrypted.vexa"); }
  std::string Missing() const { return dir_.File("missing.vexa"); }
  std::string Pipe() const { return dir_.File("pipe.vexa"); }
  const std::string& Dir() const { return dir_.path(); }

  std::string WholeText() const { return "zlib line 1\nzlib line 2\na plain notice\nzstd line 1\n"; }
  // Neither the garbage nor the torn copy of first_ adds text, so the zlib lines appear once.
  std::string DamagedText() const { return "zlib line 1\nzlib line 2\nzstd line 1\n"; }
  std::string EncryptedText() const { return "secret line\na plain notice\n"; }
  size_t SecretSize() const { return secret_.size(); }
  const std::string& DamagedErr() const { return damaged_err_; }
  const std::string& EncryptedErr() const { return encrypted_err_; }

 private:
  TempDir dir_;
  std::string first_, second_, notice_, secret_;
  std::string damaged_err_, encrypted_err_;
};

// Each case compares the status and both output streams exactly. In these cases the status is 0
// when everything decodes, 1 when a block is damaged or cannot be decrypted, and 2 when a file
// cannot be read. 2 wins over 1: the case with a missing file also has a damaged one, and the
// files after the missing one are still decoded.
TEST(VexaDecodeProgram, PrintsBlocksAndDamageWithItsExitStatus) {
  DecodeFiles files;
  const std::string key = BytesToHex(ServerKey().private_key);
  // A valid key of a fresh pair that the file was not written for. Decryption with it gives bytes
  // that zstd rejects, so that case expects a zstd error and the closing hint, not the message
  // about a missing key.
  const std::string other_key = BytesToHex(OpenSslKeyPair().private_key);
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } kCases[] = {
      {"every byte decodes", {files.Whole()}, 0, files.WholeText(), ""},
      {"damage", {files.Damaged()}, 1, files.DamagedText(), files.DamagedErr()},
      {"files in the order given",
       {files.Whole(), files.Damaged(), files.Whole()},
       1,
       files.WholeText() + files.DamagedText() + files.WholeText(),
       files.DamagedErr()},
      {"encrypted, with the key", {"--key", key, files.Encrypted()}, 0, files.EncryptedText(), ""},
      {"the key given with =", {"--key=" + key, files.Encrypted()}, 0, files.EncryptedText(), ""},
      {"encrypted, with another key",
       {"--key", other_key, files.Encrypted()},
       1,
       "a plain notice\n",
       files.Encrypted() + ": damaged bytes 0-" + std::to_string(files.SecretSize() - 1) +
           ": zstd: Unknown frame descriptor\n"
           "vexa_decode: none of the 1 encrypted blocks decoded with the server key given: it is "
           "probably not the key these files were written for\n"},
      {"the key after the file", {files.Encrypted(), "--key", key}, 0, files.EncryptedText(), ""},
      {"encrypted, without the key", {files.Encrypted()}, 1, "a plain notice\n", files.EncryptedErr()},
      {"a file after -- that looks like an option", {"--", files.Whole()}, 0, files.WholeText(), ""},
      {"a missing file among good ones",
       {files.Whole(), files.Missing(), files.Damaged()},
       2,
       files.WholeText() + files.DamagedText(),
       files.Missing() + ": cannot open: No such file or directory\n" + files.DamagedErr()},
      {"a directory", {files.Dir()}, 2, "", files.Dir() + ": not a regular file\n"},
      {"a device", {"/dev/zero"}, 2, "", "/dev/zero: not a regular file\n"},
      {"a pipe without a writer", {files.Pipe()}, 2, "", files.Pipe() + ": not a regular file\n"},
  };
  for (const Case& c : kCases) {
    ProgramRun run = Decode(c.args);
    EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, c.err) << c.name;
  }
}

TEST(VexaDecodeProgram, HelpGoesToStandardOutput) {
  ProgramRun run = Decode({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // rfind from position 0 can match only at the very start, so the help has to begin with the
  // usage line.
  EXPECT_EQ(run.out.rfind(kUsageLine, 0), 0u) << run.out;
  // Landmarks of the help text; its other wording can change without breaking the test.
  for (const char* word : {"--key HEX, --key=HEX", "FILE: damaged bytes FIRST-LAST: WHY", "Exit status"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

// Most cases also name a good file, so the empty standard output shows that the arguments are
// checked before anything is decoded. The error output must be the problem line and the usage
// line, with nothing else.
TEST(VexaDecodeProgram, BadUsageShowsTheUsage) {
  DecodeFiles files;
  const std::string key = BytesToHex(ServerKey().private_key);
  // One message covers a wrong length, a digit that is not hex and a number out of range.
  const char kKeyProblem[] = "--key takes the server's secp256k1 private key as 64 hexadecimal digits";
  // A secp256k1 private key lies between 1 and n - 1, so zero and the group order are the nearest
  // values outside the range on either side.
  const std::string zero(64, '0');
  const std::string order = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";  // n
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* problem;
  } kCases[] = {
      {"nothing", {}, "no file given"},
      {"a key but no file", {"--key", key}, "no file given"},
      {"no key after --key", {files.Whole(), "--key"}, "--key needs a value"},
      {"a key given twice", {"--key", key, "--key", key, files.Whole()}, "--key given twice"},
      {"a short key", {"--key", key.substr(1), files.Whole()}, kKeyProblem},
      {"a long key", {"--key", key + "0", files.Whole()}, kKeyProblem},
      {"a key that is not hex", {"--key", "g" + key.substr(1), files.Whole()}, kKeyProblem},
      {"a key of zero", {"--key", zero, files.Whole()}, kKeyProblem},
      {"a key of the group order", {"--key", order, files.Whole()}, kKeyProblem},
      {"a short key with =", {"--key=" + key.substr(1), files.Whole()}, kKeyProblem},
      {"an empty key with =", {"--key=", files.Whole()}, kKeyProblem},
      {"a key with = given twice", {"--key=" + key, "--key", key, files.Whole()}, "--key given twice"},
      {"an unknown option", {"--verbose", files.Whole()}, "unknown option --verbose"},
      {"a misspelt key option", {"--kye=" + key, files.Whole()}, "unknown option --kye"},
  };
  for (const Case& c : kCases) {
    ProgramRun run = Decode(c.args);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.err, std::string("vexa_decode: ") + c.problem + "\n" + kUsageLine) << c.name;
    // No part of a key is ever echoed, right or wrong.
    EXPECT_EQ(run.err.find(key.substr(1, 16)), std::string::npos) << c.name;
  }
}

// Writes to /dev/full fail with "No space left on device". The shell sets up the redirection and
// then execs the decoder, so the status is the decoder's own. The word "sh" becomes $0, which
// leaves the command and the file for "$@".
TEST(VexaDecodeProgram, OutputThatCannotBeWrittenFails) {
  DecodeFiles files;
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh"};
  for (const std::string& word : CommandWords(VANTREL_VEXA_DECODE_COMMAND)) argv.push_back(word);
  argv.push_back(files.Whole());
  ProgramRun run = RunProgram(argv);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "vexa_decode: cannot write standard output: No space left on device\n");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC defines the macros tested above, while Clang answers through __has_feature. That call sits
// in an #if of its own, because a preprocessor without it could not parse the line.
#define VANTREL_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTREL_SANITIZED_BUILD 1
#endif
#endif

// Under a small address-space limit, decompression bombs and a text that
// does not fit in the memory left become damage lines for their blocks; the
// program goes on and exits 1, never aborts.
TEST(VexaDecodeProgram, BombsAndShortMemoryBecomeDamage) {
#if defined(VANTREL_SANITIZED_BUILD) || defined(VANTREL_TESTS_UNDER_QEMU)
  GTEST_SKIP() << "an address-space limit cannot hold a sanitizer's or an emulator's reservations";
#endif
  TempDir dir;
  const std::string after = PlainBlock("after the bombs\n");
  // 80 MiB of text is past the decoder's cap of 64 MiB, for both kinds of compression.
  const std::string zstd_bomb = BombBlock(BlockKind::kZstd, 80u << 20);
  const std::string deflate_bomb = BombBlock(BlockKind::kZlib, 80u << 20);
  // 48 MiB is below the cap but more than the 40 MiB limit of its case, so here memory runs out
  // and not the cap.
  const std::string big = BombBlock(BlockKind::kZstd, 48u << 20);
  std::string bombs;
  // 12 and 4 bombs give the 16 damaged blocks of the first case. Keeping 64 MiB for each would far
  // exceed its 100 MiB limit, so the memory of one refused block must be free again for the next.
  for (int i = 0; i < 12; ++i) bombs += zstd_bomb;
  for (int i = 0; i < 4; ++i) bombs += deflate_bomb;
  const struct Case {
    const char* name;
    std::string file;
    int limit_mib;  // Of address space: the program itself takes about 12.
    size_t damaged_blocks;
    const char* why;
  } kCases[] = {
      {"bombs past the text cap", bombs + after, 100, 16, ": text longer than 64 MiB\n"},
      {"a text longer than the memory left", big + after, 40, 1, ": out of memory for the text\n"},
  };
  for (const Case& c : kCases) {
    const std::string path = dir.File("bombs.vexa");
    WriteFile(path, c.file);
    // ulimit -v counts in KiB, so 100 MiB is passed as 102400, in $0. exec keeps the limit and
    // makes the exit status the decoder's.
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -v \"$0\" && exec \"$@\"",
                                     std::to_string(c.limit_mib * 1024)};
    for (const std::string& word : CommandWords(VANTREL_VEXA_DECODE_COMMAND)) argv.push_back(word);
    argv.push_back(path);
    ProgramRun run = RunProgram(argv);
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
    // The plain block behind the bombs must still be printed, which shows that decoding went on
    // after them.
    EXPECT_EQ(run.out, "after the bombs\n") << c.name;
    size_t lines = 0;
    // Counts the lines that give the expected reason.
    for (size_t at = run.err.find(c.why); at != std::string::npos; at = run.err.find(c.why, at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.damaged_blocks) << c.name << "\n" << run.err;
    // The total number of lines must be the same, so nothing but those damage lines was written.
    EXPECT_EQ(static_cast<size_t>(std::count(run.err.begin(), run.err.end(), '\n')), c.damaged_blocks)
        << c.name << "\n" << run.err;
  }
}

}  // namespace
}  // namespace vantrel_test
