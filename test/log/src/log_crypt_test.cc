// Block headers, plain blocks, the sequence counter, key text handling and
// TEA encryption, checked against an independent decoder (OpenSSL ECDH).
#include "log/src/log_crypt.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <zstd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/autobuffer.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_random.h"
#include "support/server_key.h"
#include "tools/vexa/hex_bytes.h"
#include "tools/vexa/openssl_ecdh.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

using vantrel_test::ServerKey;

// Assembles the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. The top byte is widened to uint32_t first, because shifting an int of 0x80 or more left
// by 24 would overflow. Bytes 34 12 00 01 give 0x01001234.
uint32_t Le32(const char* p) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
// The sequence number sits right after the magic byte, low byte first: 01 02 at offsets 1 and 2
// reads as 0x0201.
uint16_t Seq(const char* block) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(block);
  return static_cast<uint16_t>(b[1] | b[2] << 8);
}
// True for n == 0 as well. The tests use it to see whether the 64 key bytes at header offset 9
// were filled in.
bool AllZero(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Restores the shared block counter after a test that sets it.
class ScopedBlockSeq {
 public:
  explicit ScopedBlockSeq(uint16_t value) : saved_(sg_block_seq.load()) { sg_block_seq = value; }
  // A plain store: numbers taken inside the scope are forgotten, so every thread that takes one
  // must be joined before this runs.
  ~ScopedBlockSeq() { sg_block_seq = saved_; }

 private:
  uint16_t saved_;
};

// Bad length or a bad digit stops the constructor before a key pair exists, so the header's key
// field stays zero. Well-formed text that is no usable point fails later, at the agreement, and
// the client key is still written although IsCrypt() is false. Null and empty text mean that no
// key was asked for, so no problem is told.
TEST(LogCrypt, KeyTextDecidesEncryption) {
  const std::string valid = ServerKey().PublicHex();  // Upper case.
  std::string lower = valid;
  for (char& c : lower) c = static_cast<char>(tolower(c));
  std::string bad_digit = valid;
  // Digit 77 lies in the y half (digits 64 to 127), so a check of the x half alone would miss it.
  bad_digit[77] = 'g';
  std::string space_first = valid;
  // Replacing a digit keeps the length at 128, so this case gets past the length check and reaches
  // the digit check.
  space_first[0] = ' ';
  // The server key with its y coordinate's last digit changed: off the curve.
  std::string off_curve = valid;
  // Swapping between '0' and '1' changes the digit whatever the key ends in, and it stays valid
  // hex.
  off_curve[127] = off_curve[127] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    const char* text;
    bool crypt;
    bool has_client_key;  // A key pair was made, whatever the agreement gave.
    const char* problem;  // Why a given text was not used; null when none is told.
  };
  // Named strings, because kCases keeps only their c_str() pointers and they must outlive the
  // loop.
  const std::string k127 = valid.substr(0, 127), k129 = valid + "0", k256 = valid + valid;
  const std::string zeros(128, '0'), ones(128, 'F');
  const char* kLength = "not 128 characters";
  const char* kDigit = "not hexadecimal";
  const char* kCurvePoint = "not a point on the curve, or no key agreement";
  const Case kCases[] = {
      {"upper case", valid.c_str(), true, true, nullptr},
      {"lower case", lower.c_str(), true, true, nullptr},
      {"null", nullptr, false, false, nullptr},
      {"empty", "", false, false, nullptr},
      {"127 digits", k127.c_str(), false, false, kLength},
      {"129 digits", k129.c_str(), false, false, kLength},
      {"256 digits", k256.c_str(), false, false, kLength},
      {"non-hex digit", bad_digit.c_str(), false, false, kDigit},
      {"leading space", space_first.c_str(), false, false, kDigit},
      {"point at infinity", zeros.c_str(), false, true, kCurvePoint},
      {"coordinates above p", ones.c_str(), false, true, kCurvePoint},
      {"not on the curve", off_curve.c_str(), false, true, kCurvePoint},
  };
  for (const Case& c : kCases) {
    LogCrypt crypt(c.text);
    EXPECT_EQ(crypt.IsCrypt(), c.crypt) << c.name;
    char header[73];
    crypt.WriteHeader(header, false, 8);
    EXPECT_EQ(!AllZero(header + 9, 64), c.has_client_key) << c.name;
    if (c.problem == nullptr) {
      EXPECT_EQ(crypt.KeyProblem(), nullptr) << c.name;
    } else {
      // A failed ASSERT leaves the whole test, so the remaining cases are not run.
      ASSERT_NE(crypt.KeyProblem(), nullptr) << c.name;
      EXPECT_STREQ(crypt.KeyProblem(), c.problem) << c.name;
    }
  }
}

TEST(LogCrypt, KeyPairThatCannotBeMadeIsTold) {
  // Must exist before crypt, since the constructor is what draws the private key. The key text is
  // valid, so the failure comes from making the pair.
  ScriptedRandom rng;  // Every draw fails.
  LogCrypt crypt(ServerKey().PublicHex().c_str());
  EXPECT_FALSE(crypt.IsCrypt());
  ASSERT_NE(crypt.KeyProblem(), nullptr);
  EXPECT_STREQ(crypt.KeyProblem(), "no key pair could be made");
}

// A known answer made outside the library (a few lines of Python): the TEA
// key k0..k3 = 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210, which the
// shared secret gives when its first 16 bytes are 67452301efcdab89
// 98badcfe10325476, encrypts "vantrel!TEA-test" to 7a58179553d4fc4c
// 2a28d32634b7b8ad. The secret is steered there: the private key is drawn as
// 2, and the server key is the point Q with 2Q = (67452301efcdab8998badcfe
// 10325476 00000000000000000000000000000008, y).
TEST(LogCrypt, TeaMatchesAKnownAnswer) {
  const char kServerKey[] =
      "9091616CA6C1E86994E179A70C1497B1F600DE707B3313DB79CFCF5DF7E0FF51"
      "71FA77402527E1E301CB8ECDD6A318E1C821D71DF5BFB38E15A281772E3E14FF";
  ScriptedRandom rng;
  // Queued before the constructor runs, which draws its private key from here.
  rng.QueueNumber("0000000000000000000000000000000000000000000000000000000000000002");
  LogCrypt crypt(kServerKey);
  ASSERT_TRUE(crypt.IsCrypt());

  const char kPlain[] = "vantrel!TEA-test";
  AutoBuffer out(128);
  // A start value that no call can return, so the 0 expected below must have been written by
  // EncryptAsync.
  size_t remain = 99;
  // 16 bytes are two full groups; the literal's closing NUL is not passed.
  crypt.EncryptAsync(kPlain, 16, out, remain);
  ASSERT_EQ(out.Length(), 16u);
  EXPECT_EQ(remain, 0u);
  // This also pins the byte order of the key words: secret bytes 67 45 23 01 must be read low byte
  // first to give k0 = 0x01234567.
  EXPECT_EQ(BytesToHex(static_cast<const uint8_t*>(out.Ptr()), 16),
            "7A58179553D4FC4C2A28D32634B7B8AD");
}

TEST(LogCrypt, EncryptedBlockDecodesWithTheServerPrivateKey) {
  LogCrypt crypt(ServerKey().PublicHex().c_str());
  ASSERT_TRUE(crypt.IsCrypt());
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of an encrypted block\n";
  std::vector<char> compressed(ZSTD_compressBound(text.size()));
  compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), text.data(), text.size(), 3));

  // Encrypt in two pieces, carrying the plain remainder as the block buffer does.
  AutoBuffer first(128), second(128);
  // 13 bytes are one group of 8 plus 5 left over, which come back plain.
  size_t split = 13, remain = 0;
  crypt.EncryptAsync(compressed.data(), split, first, remain);
  ASSERT_EQ(remain, 5u);
  // Keeps only the 8 encrypted bytes. The 5 plain ones are dropped here and passed again at the
  // head of the next piece.
  std::vector<char> payload(static_cast<char*>(first.Ptr()), static_cast<char*>(first.Ptr()) + split - remain);
  // Starting at offset 8 keeps the groups aligned with the payload's start, where the decoder
  // counts them from. Starting at 13 would lose 5 bytes.
  std::vector<char> rest(compressed.begin() + static_cast<long>(split - remain), compressed.end());
  crypt.EncryptAsync(rest.data(), rest.size(), second, remain);
  EXPECT_EQ(remain, rest.size() % 8);
  payload.insert(payload.end(), static_cast<char*>(second.Ptr()),
                 static_cast<char*>(second.Ptr()) + second.Length());
  ASSERT_EQ(payload.size(), compressed.size());

  // 73 header bytes, the payload and one tail byte.
  std::vector<char> block(73 + payload.size() + 1);
  crypt.WriteHeader(block.data(), true, 12);
  // Needs the header first, as AddLogLength looks at the magic to decide whether to add to the
  // field. The length counts the payload alone, without header and tail.
  LogCrypt::AddLogLength(block.data(), static_cast<uint32_t>(payload.size()));
  std::memcpy(block.data() + 73, payload.data(), payload.size());
  crypt.WriteTail(block.data() + block.size() - 1, 0);

  VexaDecodeResult result = VexaDecoder(ServerKey().private_key).Decode(block.data(), block.size());
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.Text(), text);
  // Another server key cannot read it.
  EXPECT_FALSE(VexaDecoder(OpenSslKeyPair().private_key).Decode(block.data(), block.size()).ok());
}

TEST(LogCrypt, EncryptionCoversWholeGroupsOnly) {
  LogCrypt with_key(ServerKey().PublicHex().c_str());
  LogCrypt without_key(nullptr);
  struct Case {
    size_t length;
    size_t remain;
  };
  const Case kCases[] = {{13, 5}, {7, 7}, {16, 0}, {8, 0}, {1, 1}};
  for (const Case& c : kCases) {
    std::vector<char> src(c.length);
    // Each full group is "abcdefgh", so without chaining all encrypted groups must be equal. Only
    // the 16-byte case has a second group to compare.
    for (size_t i = 0; i < c.length; ++i) src[i] = static_cast<char>('a' + i % 8);  // Equal groups.
    AutoBuffer out(128);
    size_t remain = 99;
    with_key.EncryptAsync(src.data(), src.size(), out, remain);
    ASSERT_EQ(out.Length(), c.length);
    EXPECT_EQ(remain, c.remain) << c.length;
    const char* enc = static_cast<const char*>(out.Ptr());
    // Zero for lengths 7 and 1: the group loop is skipped and the whole input must come out plain.
    size_t whole = c.length - c.remain;
    for (size_t g = 0; g < whole; g += 8) {
      EXPECT_NE(std::memcmp(enc + g, src.data() + g, 8), 0) << "group " << g / 8 << " left plain";
      EXPECT_EQ(std::memcmp(enc + g, enc, 8), 0) << "no chaining between groups";
    }
    EXPECT_EQ(std::memcmp(enc + whole, src.data() + whole, c.remain), 0) << c.length;

    // In place: the same bytes as the copy, in the caller's memory.
    std::vector<char> in_place = src;
    remain = 99;
    with_key.EncryptInPlace(in_place.data(), in_place.size(), remain);
    EXPECT_EQ(remain, c.remain) << c.length;
    EXPECT_EQ(std::memcmp(in_place.data(), enc, c.length), 0) << c.length;

    AutoBuffer plain(128);
    without_key.EncryptAsync(src.data(), src.size(), plain, remain);
    // Without a key even 13 bytes leave no remainder, because nothing waits to be encrypted and
    // the caller has nothing to carry over.
    EXPECT_EQ(remain, 0u);
    EXPECT_EQ(std::memcmp(plain.Ptr(), src.data(), c.length), 0);
    in_place = src;
    remain = 99;
    without_key.EncryptInPlace(in_place.data(), in_place.size(), remain);
    EXPECT_EQ(remain, 0u);
    EXPECT_EQ(in_place, src) << "touched without a key";
  }
}

TEST(LogCrypt, WrapSyncRecordWritesOnePlainBlock) {
  // A nonzero counter, so that the 0 in the header cannot be mistaken for the counter's value.
  ScopedBlockSeq seq(41);
  LogCrypt crypt(ServerKey().PublicHex().c_str());
  AutoBuffer out(128);
  crypt.WrapSyncRecord("hello", 5, out, 6, 0);
  ASSERT_EQ(out.Length(), 79u);
  const char* b = static_cast<const char*>(out.Ptr());
  EXPECT_EQ(b[0], 6);
  EXPECT_EQ(Seq(b), 0);
  // Bytes 3 and 4 are the begin and end hours, equal here since the block is opened and closed in
  // one call.
  EXPECT_EQ(b[3], b[4]);
  EXPECT_EQ(Le32(b + 5), 5u);
  // The client key is written although the payload is plain.
  EXPECT_FALSE(AllZero(b + 9, 64));
  EXPECT_EQ(std::string(b + 73, 5), "hello");
  EXPECT_EQ(b[78], 0);
  EXPECT_EQ(sg_block_seq.load(), 41) << "plain blocks take no sequence number";

  // Decoding without a private key works only because the block is plain.
  VexaDecodeResult result = VexaDecoder().Decode(out.Ptr(), out.Length());
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.Text(), "hello");
}

// Adding 1 to 65535 wraps to 0, which is skipped, so the next block gets 1. Zero is left to blocks
// that take no number; those leave the counter alone, as the 500 case shows.
TEST(LogCrypt, SequenceSkipsZeroWhenItWraps) {
  LogCrypt crypt(nullptr);
  struct Case {
    uint16_t before;
    bool take;
    uint16_t written;
    uint16_t after;
  };
  const Case kCases[] = {
      {0, true, 1, 1}, {1, true, 2, 2}, {65534, true, 65535, 65535},
      {65535, true, 1, 1}, {500, false, 0, 500},
  };
  for (const Case& c : kCases) {
    ScopedBlockSeq seq(c.before);
    char header[73];
    crypt.WriteHeader(header, c.take, 9);
    EXPECT_EQ(Seq(header), c.written) << c.before;
    EXPECT_EQ(sg_block_seq.load(), c.after) << c.before;
  }
}

TEST(LogCrypt, ConcurrentHeadersNeverShareASequenceNumber) {
  ScopedBlockSeq seq(0);
  // 20000 numbers in total, below 65535, so the counter does not wrap and a repeat can only come
  // from a race.
  constexpr int kThreads = 4, kEach = 5000;
  // Sized before the threads start, so the outer vector never moves, and each thread appends only
  // to its own inner vector. No lock is needed.
  std::vector<std::vector<uint16_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t] {
      LogCrypt crypt(nullptr);
      char header[73];
      for (int i = 0; i < kEach; ++i) {
        crypt.WriteHeader(header, true, 13);
        taken[t].push_back(Seq(header));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::set<uint16_t> all;
  for (const auto& v : taken) all.insert(v.begin(), v.end());
  // The set drops duplicates, so one shared number would make it smaller than 20000.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(all.count(0), 0u);
}

// The cases sit on both edges: magics 6 and 13 pass while 5 and 14 fail, and a region of 73 bytes
// passes while 72 fails.
TEST(LogCrypt, HeaderValidityAndLengthField) {
  LogCrypt crypt(nullptr);
  struct Case {
    uint8_t magic;
    size_t region;
    bool valid;
  };
  const Case kCases[] = {{6, 73, true},  {13, 200, true}, {9, 72, false},
                         {5, 200, false}, {14, 200, false}, {0, 200, false}};
  for (const Case& c : kCases) {
    std::vector<char> region(200, 0);
    region[0] = static_cast<char>(c.magic);
    region[5] = 0x34;
    region[6] = 0x12;
    region[8] = 0x01;
    // On failure ReadHeader leaves the caller's length alone, so 7 survives, while GetLogLength
    // returns 0.
    uint32_t length = 7;
    EXPECT_EQ(crypt.ReadHeader(region.data(), c.region, length), c.valid) << int(c.magic);
    EXPECT_EQ(length, c.valid ? 0x01001234u : 7u);
    EXPECT_EQ(LogCrypt::GetLogLength(region.data(), c.region), c.valid ? 0x01001234u : 0u);
  }
}

// With an invalid magic the old field is treated as garbage: 500 plus 3 gives 3 under magic 14,
// but 503 under magic 7.
TEST(LogCrypt, AddLogLengthStartsFromZeroWithoutAValidMagic) {
  struct Case {
    uint8_t magic;
    uint32_t field;
    uint32_t add;
    uint32_t result;
  };
  const Case kCases[] = {
      {0, 0xDEADBEEF, 10, 10},
      {14, 500, 3, 3},
      {7, 500, 3, 503},
      {11, 0xFFFFFFFF, 2, 1},  // 32-bit arithmetic.
  };
  for (const Case& c : kCases) {
    char header[73] = {};
    header[0] = static_cast<char>(c.magic);
    for (int i = 0; i < 4; ++i) header[5 + i] = static_cast<char>(c.field >> (8 * i));
    LogCrypt::AddLogLength(header, c.add);
    EXPECT_EQ(Le32(header + 5), c.result) << int(c.magic);
  }
}

// Local time = UTC + hours.
void SetLocalOffset(vantrel_test::ScopedTimeZone& tz, int hours) {
  std::string text = "VTZ" + std::to_string(-hours);  // POSIX offsets count westwards.
  tz.Set(text.c_str());
}

// gmtime_r ignores the TZ setting, so the zone changes made by the test do not disturb this
// reading.
int UtcHour() {
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  return utc.tm_hour;
}

TEST(LogCrypt, EndHourFollowsTheCloseAcrossMidnight) {
  vantrel_test::ScopedTimeZone tz;
  LogCrypt crypt(nullptr);
  char header[73];
  int utc;
  do {  // Retry if the UTC hour turns over during the check.
    utc = UtcHour();
    // At UTC hour 5 the offset is 18, giving local 23, and the next offset of 19 gives local 0.
    // The offsets stay within 0 to 24, which a POSIX zone text can express.
    SetLocalOffset(tz, 23 - utc);  // Local 23:xx.
    crypt.WriteHeader(header, false, 8);
    SetLocalOffset(tz, 24 - utc);  // An hour later: local 00:xx.
    LogCrypt::SetEndHour(header);
  } while (UtcHour() != utc);
  // The begin hour is still 23, so SetEndHour changed byte 4 and left byte 3 alone.
  EXPECT_EQ(header[3], 23);
  EXPECT_EQ(header[4], 0);
}

}  // namespace
