// The reader must reject damaged input with a damaged range, never crash or
// read past it (run under the sanitizer build), since it is fuzzed too; and
// it must read on past the damage, so that one torn block does not hide the
// rest of a day's file.
#include "tools/vexa/vexa_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/block_fixture.h"
#include "support/decode_coverage.h"
#include "support/server_key.h"

namespace {

using vantrel_test::AsyncBlock;
using vantrel_test::BlockKind;
using vantrel_test::PlainBlock;
using vantrel_test::ServerKey;

std::vector<std::string> Lines(const std::string& what, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(what + " line " + std::to_string(i) + "\n");
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// Two encrypted blocks and a plain one, as a log file holds them.
std::vector<char> SampleFile(bool zstd) {
  const BlockKind kind = zstd ? BlockKind::kZstd : BlockKind::kZlib;
  std::string file;
  for (int block = 0; block < 2; ++block) {
    std::vector<std::string> lines;
    for (int i = 0; i < 6; ++i) {
      lines.push_back("line " + std::to_string(block * 10 + i) + " of the sample\n");
    }
    file += AsyncBlock(kind, lines, ServerKey().PublicHex());
  }
  file += PlainBlock("a plain notice\n");
  return std::vector<char>(file.begin(), file.end());
}

TEST(VexaDecoder, DecodesTheSampleAndReportsEveryTruncation) {
  for (bool zstd : {false, true}) {
    std::vector<char> file = SampleFile(zstd);
    VexaDecoder decoder(ServerKey().private_key);
    VexaDecodeResult whole = decoder.Decode(file.data(), file.size());
    ASSERT_TRUE(whole.ok()) << whole.error;
    ASSERT_EQ(whole.blocks.size(), 3u);
    std::vector<size_t> ends;
    size_t end = 0;
    for (const VexaBlock& b : whole.blocks) {
      EXPECT_EQ(b.offset, end);
      ends.push_back(end += 74 + b.length);
    }

    for (size_t cut = 1; cut < file.size(); ++cut) {
      std::vector<char> part(file.begin(), file.begin() + static_cast<long>(cut));  // Exact size.
      VexaDecodeResult r = decoder.Decode(part.data(), part.size());
      bool at_block_end = std::find(ends.begin(), ends.end(), cut) != ends.end();
      EXPECT_EQ(r.ok(), at_block_end) << "cut at " << cut;
      // Every whole block before the cut still decodes; the rest is one range.
      const size_t whole_blocks =
          static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
      ASSERT_EQ(r.blocks.size(), whole_blocks) << "cut at " << cut;
      for (size_t i = 0; i < whole_blocks; ++i) EXPECT_EQ(r.blocks[i].text, whole.blocks[i].text);
      if (!at_block_end) {
        ASSERT_EQ(r.damage.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(r.damage[0].first, whole_blocks == 0 ? 0 : ends[whole_blocks - 1]);
        EXPECT_EQ(r.damage[0].last, cut - 1);
      }
    }
  }
}

TEST(VexaDecoder, DamagedBytesAreHandledSafely) {
  for (bool zstd : {false, true}) {
    const std::vector<char> file = SampleFile(zstd);
    std::mt19937 rng(zstd ? 11 : 12);
    for (int round = 0; round < 400; ++round) {
      std::vector<char> damaged = file;
      int flips = 1 + static_cast<int>(rng() % 4);
      for (int f = 0; f < flips; ++f) damaged[rng() % damaged.size()] = static_cast<char>(rng());
      VexaDecodeResult r = VexaDecoder(ServerKey().private_key).Decode(damaged.data(), damaged.size());
      EXPECT_LE(r.blocks.size(), 3u);  // The point is no crash and no overread.
      EXPECT_TRUE(vantrel_test::CoversInput(r, damaged.size())) << "round " << round;
    }
  }
}

TEST(VexaDecoder, RejectsForeignBytesAndMissingKeys) {
  std::vector<char> file = SampleFile(false);
  struct Case {
    const char* name;
    std::vector<char> bytes;
    bool with_key;
  };
  std::vector<char> zero_key = file;
  std::memset(zero_key.data() + 9, 0, 64);  // Client key replaced by the point at infinity.
  const Case kCases[] = {
      {"all zero", std::vector<char>(500, 0), true},
      {"text", std::vector<char>(100, 'x'), true},
      {"short header", std::vector<char>(file.begin(), file.begin() + 72), true},
      {"no server key", file, false},
      {"bad client key", zero_key, true},
  };
  for (const Case& c : kCases) {
    VexaDecoder decoder(c.with_key ? ServerKey().private_key : std::vector<uint8_t>());
    EXPECT_FALSE(decoder.Decode(c.bytes.data(), c.bytes.size()).ok()) << c.name;
  }
}

// One piece of a fixture file: a block that decodes to text, or bytes that
// must come out as one damaged range, exactly over the piece, for why.
struct Piece {
  std::string bytes;
  std::string text;
  const char* why;
};
Piece Good(const std::string& block, const std::string& text) { return {block, text, nullptr}; }
Piece Bad(const std::string& bytes, const char* why) { return {bytes, "", why}; }

std::string WithByte(std::string block, size_t at, uint8_t value) {
  block[at] = static_cast<char>(value);
  return block;
}
std::string WithLength(std::string block, uint32_t length) {
  for (int i = 0; i < 4; ++i) block[5 + i] = static_cast<char>(length >> (8 * i));
  return block;
}
std::string WithBytes(std::string block, size_t at, size_t count, uint8_t value) {
  std::fill(block.begin() + static_cast<long>(at), block.begin() + static_cast<long>(at + count),
            static_cast<char>(value));
  return block;
}

// The start of block, cut so that the tail byte its header claims lands on
// the first zero byte of following at or after from: a torn block whose
// framing looks right and whose claimed range holds what follows it.
std::string TornOver(const std::string& block, const std::string& following, size_t from) {
  const size_t zero = following.find('\0', from);
  const size_t claimed_tail = block.size() - 1;
  EXPECT_NE(zero, std::string::npos);
  EXPECT_GT(claimed_tail, zero + 73);  // Some payload is kept.
  return block.substr(0, claimed_tail - zero);
}

struct DamageCase {
  std::string name;
  bool with_key;
  std::vector<Piece> pieces;
};

std::vector<DamageCase> DamageCases(BlockKind kind) {
  const bool zstd = kind == BlockKind::kZstd;
  const char* broken_stream = zstd ? "zstd: " : "inflate: ";
  const std::string key = ServerKey().PublicHex();
  const std::vector<std::string> a = Lines("first", 5), b = Lines("second", 4),
                                 c = Lines("third", 3), big = Lines("a long block", 400);
  const std::string block_a = AsyncBlock(kind, a), block_b = AsyncBlock(kind, b);
  const std::string block_c = AsyncBlock(kind, c), block_big = AsyncBlock(kind, big);
  const std::string plain = PlainBlock("a plain notice\n");
  const std::string plain_big = PlainBlock(Joined(big));

  // Blocks that a torn one's claimed range reaches over: the tail it claims
  // lands in the zero client key of the last of them.
  const std::string over = block_b + plain + block_c;
  const size_t into_last = block_b.size() + plain.size() + 20;
  const std::vector<Piece> after_torn = {Good(block_b, Joined(b)), Good(plain, "a plain notice\n"),
                                         Good(block_c, Joined(c))};

  std::vector<DamageCase> cases = {
      {"torn last block", false,
       {Good(block_a, Joined(a)), Good(plain, "a plain notice\n"),
        Bad(block_b.substr(0, block_b.size() - 9), "runs past the input")}},
      {"garbage between two good blocks", false,
       {Good(block_a, Joined(a)), Bad(std::string(300, '\xff'), "bad magic 255"),
        Good(block_b, Joined(b))}},
      {"text between two good blocks", false,
       {Good(block_a, Joined(a)), Bad("not a block at all\n", "bad magic 110"),
        Good(block_b, Joined(b))}},
      {"stream header broken", false,
       {Good(block_a, Joined(a)), Bad(WithByte(block_big, 73, 0xff), broken_stream),
        Good(block_b, Joined(b))}},
      {"stream broken in the middle", false,
       {Good(block_a, Joined(a)), Bad(WithBytes(block_big, 73 + 600, 32, 0xff), broken_stream),
        Good(block_b, Joined(b))}},
      {"impossible length", false,
       {Good(block_a, Joined(a)), Bad(WithLength(block_big, 0xffffff00u), "runs past the input"),
        Good(block_b, Joined(b))}},
      {"unknown magic", false,
       {Good(block_a, Joined(a)), Bad(WithByte(block_big, 0, 14), "bad magic 14"),
        Good(block_b, Joined(b))}},
      {"bad tail byte", false,
       {Good(block_a, Joined(a)), Bad(WithByte(block_big, block_big.size() - 1, 1), "tail byte is not 0"),
        Good(block_b, Joined(b))}},
  };

  // Torn blocks whose header and claimed tail look right: a compressed one
  // that fails to decode, and a plain one that would decode to garbage.
  for (const std::string* torn : {&block_big, &plain_big}) {
    DamageCase torn_case{torn == &plain_big ? "torn plain block over later blocks"
                                            : "torn block over later blocks",
                         false,
                         {Good(block_a, Joined(a)), Bad(TornOver(*torn, over, into_last),
                                                        torn == &plain_big || zstd ? "another block starts at byte"
                                                                          : broken_stream)}};
    torn_case.pieces.insert(torn_case.pieces.end(), after_torn.begin(), after_torn.end());
    cases.push_back(torn_case);
  }

  // Encrypted blocks: a client key that is no curve point, a payload whose
  // first group is broken, a torn one; and no server key at all.
  const std::string enc_a = AsyncBlock(kind, a, key), enc_b = AsyncBlock(kind, b, key);
  const std::string enc_big = AsyncBlock(kind, big, key);
  cases.push_back({"encrypted block with a broken client key", true,
                   {Good(enc_a, Joined(a)), Bad(WithBytes(enc_big, 9, 64, 0), "not a curve point"),
                    Good(enc_b, Joined(b))}});
  cases.push_back({"torn encrypted block", true,
                   {Good(enc_a, Joined(a)), Bad(enc_big.substr(0, 900), "runs past the input"),
                    Good(enc_b, Joined(b))}});
  cases.push_back({"encrypted blocks without the server key", false,
                   {Bad(enc_a, "no server key"), Good(plain, "a plain notice\n"),
                    Bad(enc_b, "no server key")}});
  if (zstd) {
    // Decrypted garbage fails zstd's frame check; a raw deflate stream has none.
    cases.push_back({"encrypted payload broken", true,
                     {Good(enc_a, Joined(a)), Bad(WithBytes(enc_big, 73, 8, 0x55), broken_stream),
                      Good(enc_b, Joined(b))}});
    // Without a key, at 8 o'clock, a few bytes into the header a block of
    // length 0 seems to start: magic 8 (the end hour), length 0 (the zero
    // client key) and a zero tail (a byte of the frame header).
    std::string eight = WithByte(block_big, 73, 0);  // The frame magic broken.
    vantrel_test::SetBlockHours(&eight, 8);
    cases.push_back({"broken block at 8 o'clock", false,
                     {Good(block_a, Joined(a)), Bad(eight, broken_stream), Good(block_b, Joined(b))}});
  }

  // Blocks whose own text holds something that frames as a block, followed
  // by a stray byte: the outer block is what the writer left and is kept
  // whole. The look-alike either lies inside the text, or claims a length
  // that ends past the outer block, on a zero of the client key of the
  // block after the stray byte, where no header starts.
  const std::string stray = "\xee";
  for (const std::string& inner : {plain, block_c}) {
    const std::string text = "before " + inner + " after\n";
    cases.push_back({"a block inside a plain block's text, then a stray byte", false,
                     {Good(block_a, Joined(a)), Good(PlainBlock(text), text),
                      Bad(stray, "bad magic 238"), Good(block_b, Joined(b))}});
  }
  const size_t inner_at = block_a.size() + 73 + 7;  // Where "before " ends.
  const std::string holder_shape = PlainBlock("before " + plain + " after\n");
  const size_t key_zero = block_a.size() + holder_shape.size() + stray.size() + 30;
  const std::string reaching =
      WithLength(plain, static_cast<uint32_t>(key_zero - inner_at - 73));
  const std::string reaching_text = "before " + reaching + " after\n";
  cases.push_back({"a look-alike in a block's text reaching past its end, then a stray byte",
                   false,
                   {Good(block_a, Joined(a)), Good(PlainBlock(reaching_text), reaching_text),
                    Bad(stray, "bad magic 238"), Good(block_b, Joined(b))}});
  return cases;
}

// Bombs make the reader spend far more than the input's size on blocks that
// end as damage; past that allowance it still reads every intact block.
TEST(VexaDecoder, ReadsIntactBlocksAfterBombs) {
  const std::string bomb = vantrel_test::BombBlock(BlockKind::kZstd, 72u << 20);
  const std::vector<std::string> a = Lines("zstd", 3), b = Lines("deflate", 4);
  const std::string good_zstd = AsyncBlock(BlockKind::kZstd, a);
  const std::string good_deflate = AsyncBlock(BlockKind::kZlib, b);
  const std::string plain = PlainBlock("a plain notice\n");
  const std::string file = bomb + bomb + bomb + good_zstd + plain + bomb + good_deflate;
  VexaDecodeResult r = VexaDecoder().Decode(file.data(), file.size());
  ASSERT_EQ(r.blocks.size(), 3u) << r.error;
  EXPECT_EQ(r.Text(), Joined(a) + "a plain notice\n" + Joined(b));
  ASSERT_EQ(r.damage.size(), 4u);
  for (const VexaDamage& d : r.damage) EXPECT_EQ(d.why, "text longer than 64 MiB");
}

TEST(VexaDecoderDamage, ReadsOnPastDamage) {
  for (BlockKind kind : {BlockKind::kZlib, BlockKind::kZstd}) {
    for (const DamageCase& c : DamageCases(kind)) {
      const std::string what = c.name + (kind == BlockKind::kZstd ? " (zstd)" : " (zlib)");
      std::string file;
      std::vector<VexaBlock> blocks;
      std::vector<VexaDamage> damage;
      for (const Piece& piece : c.pieces) {
        if (piece.why == nullptr) {
          VexaBlock block;
          block.offset = file.size();
          block.text = piece.text;
          blocks.push_back(block);
        } else {
          damage.push_back(VexaDamage{file.size(), file.size() + piece.bytes.size() - 1, piece.why});
        }
        file += piece.bytes;
      }
      VexaDecoder decoder(c.with_key ? ServerKey().private_key : std::vector<uint8_t>());
      VexaDecodeResult r = decoder.Decode(file.data(), file.size());
      EXPECT_FALSE(r.ok()) << what;
      EXPECT_TRUE(vantrel_test::CoversInput(r, file.size())) << what;
      ASSERT_EQ(r.blocks.size(), blocks.size()) << what << ": " << r.error;
      for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(r.blocks[i].offset, blocks[i].offset) << what << ", block " << i;
        EXPECT_EQ(r.blocks[i].text, blocks[i].text) << what << ", block " << i;
      }
      ASSERT_EQ(r.damage.size(), damage.size()) << what << ": " << r.error;
      for (size_t i = 0; i < damage.size(); ++i) {
        EXPECT_EQ(r.damage[i].first, damage[i].first) << what;
        EXPECT_EQ(r.damage[i].last, damage[i].last) << what;
        EXPECT_NE(r.damage[i].why.find(damage[i].why), std::string::npos)
            << what << ": " << r.damage[i].why;
      }
    }
  }
}

}  // namespace
