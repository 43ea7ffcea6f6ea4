// Block buffers: what they write into their region and hand out decodes with
// the independent decoder, for both compressors, with and without a key;
// left-over and garbage regions; the region's bounds are never crossed.
#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "comm/autobuffer.h"
#include "log/src/log_base_buffer.h"
#include "log/src/log_crypt.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "support/assert_reports.h"
#include "support/server_key.h"
#include "tools/vexa/vexa_decoder.h"

namespace {

using vantrel_test::ServerKey;

// Drives each buffer variant over a memory region that the test owns and can inspect byte by byte.
// A one-block life runs from the first Write, which opens a block in the region, through further
// appends that update its header, to Flush, which moves the block to an AutoBuffer, adds the tail
// byte and zeroes the region. Constructing a buffer over a region that already holds a plausible
// block takes that block over, and it must be flushed before new lines are accepted. Blocks have a
// 73-byte header, a payload and one zero byte as the tail. The sequence number is shared by all
// buffers of the process, so tests compare neighbouring numbers and not fixed ones.
constexpr size_t kBlockSize = 153600;
constexpr size_t kGuard = 64;
// Not zero, so that clearing too far damages a guard just as visibly as writing too far.
constexpr char kGuardByte = '\x5C';

// Goes through unsigned bytes because char may be signed and would smear its sign over the higher
// bits. The top byte is widened before the shift, since a value of 0x80 or more shifted by 24 does
// not fit into an int.
uint32_t Le32(const char* p) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
// The sequence number is stored in header bytes 1 and 2, low byte first.
uint16_t Seq(const char* b) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[1]) | static_cast<uint8_t>(b[2]) << 8);
}

int LocalHour() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return local.tm_hour;
}

enum class Kind { kZlib, kZstd };
// The magics are the expected first bytes of a block: async_magic for one built up in the region,
// sync_magic for one written straight to an output buffer.
struct Variant {
  Kind kind;
  bool key;
  uint8_t async_magic;
  uint8_t sync_magic;
};
// The order matters: some tests pick entries by index, 0 for deflate with a key, and 1 and 3 for
// the two variants without one.
const Variant kVariants[] = {
    {Kind::kZlib, true, 7, 6},
    {Kind::kZlib, false, 9, 8},
    {Kind::kZstd, true, 12, 10},
    {Kind::kZstd, false, 13, 11},
};
std::string Name(const Variant& v) {
  return std::string(v.kind == Kind::kZlib ? "deflate" : "zstd") + (v.key ? "+key" : "");
}

// A region with guard bytes on both sides, and a buffer over it.
class Region {
 public:
  // The whole memory gets the fill byte first and the guards are laid over both ends. With the
  // default fill of zero the buffer finds no earlier block. A size of 0 is allowed and puts the
  // guards side by side.
  explicit Region(size_t size, char fill = 0) : mem_(size + 2 * kGuard, fill) {
    std::memset(mem_.data(), kGuardByte, kGuard);
    std::memset(mem_.data() + kGuard + size, kGuardByte, kGuard);
  }
  char* data() { return mem_.data() + kGuard; }
  size_t size() const { return mem_.size() - 2 * kGuard; }
  // Index i runs inwards from both ends at once, so one loop covers both guards.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (mem_[i] != kGuardByte || mem_[mem_.size() - 1 - i] != kGuardByte) return false;
    }
    return true;
  }
  // The offset counts from the start of the region, not of the memory. An offset equal to the size
  // checks nothing and gives true.
  bool ZeroFrom(size_t offset) const {
    for (size_t i = kGuard + offset; i < mem_.size() - kGuard; ++i) {
      if (mem_[i] != 0) return false;
    }
    return true;
  }
  // The buffer works directly on this region's bytes and is given a pointer into pubkey_, so the
  // Region has to outlive it. The tests declare the Region first for that reason. A null key
  // selects blocks without encryption.
  std::unique_ptr<LogBaseBuffer> Buffer(const Variant& v, bool compress = true) {
    const char* key = v.key ? pubkey_.c_str() : nullptr;
    if (v.kind == Kind::kZlib) return std::make_unique<LogZlibBuffer>(data(), size(), compress, key);
    return std::make_unique<LogZstdBuffer>(data(), size(), compress, key, 6);
  }

 private:
  std::vector<char> mem_;
  std::string pubkey_ = ServerKey().PublicHex();
};

// The private key is handed over for blocks without encryption too, so one helper serves all
// variants.
VexaDecodeResult Decode(const AutoBuffer& out) {
  return VexaDecoder(ServerKey().private_key).Decode(out.Ptr(), out.Length());
}

// Bytes that no compressor can shrink.
std::string Noise(std::mt19937& rng, size_t length) {
  // The generator comes by reference, so repeated calls continue its sequence and give different
  // bytes.
  std::string noise(length, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  return noise;
}

// The text is mostly the same from line to line, which lets it compress well, while the two
// numbers make each line distinct. A lost, doubled or swapped line therefore changes the decoded
// text.
std::string Line(int i) {
  return "2026-01-01 +8.0 12:00:00.123 [1,2][I][tag][file.cc:" + std::to_string(i) +
         "] record number " + std::to_string(i * 7919) + "\n";
}

TEST(LogBuffer, LinesRoundTripThroughOneBlock) {
  for (const Variant& v : kVariants) {
    Region region(kBlockSize);
    std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
    EXPECT_EQ(buffer->Data().Length(), 0u) << Name(v);
    std::string expected;
    for (int i = 0; i < 300; ++i) {
      std::string line = Line(i);
      ASSERT_TRUE(buffer->Write(line.data(), line.size())) << Name(v);
      expected += line;
      // The header counts exactly the payload; nothing lies behind it.
      ASSERT_EQ(Le32(region.data() + 5) + 73u, buffer->Data().Length()) << Name(v);
      ASSERT_TRUE(region.ZeroFrom(buffer->Data().Length())) << Name(v);
    }
    EXPECT_EQ(static_cast<uint8_t>(region.data()[0]), v.async_magic);
    // Data() includes the 73 header bytes, so the payload has to shrink by more than that.
    EXPECT_LT(buffer->Data().Length(), expected.size()) << Name(v) << " did not compress";

    AutoBuffer out(128);
    buffer->Flush(out);
    EXPECT_TRUE(region.ZeroFrom(0)) << Name(v);
    EXPECT_EQ(buffer->Data().Length(), 0u);
    VexaDecodeResult result = Decode(out);
    ASSERT_TRUE(result.ok()) << Name(v) << ": " << result.error;
    ASSERT_EQ(result.blocks.size(), 1u);
    const VexaBlock& block = result.blocks[0];
    EXPECT_EQ(block.magic, v.async_magic);
    // Zero is kept for blocks outside the sequence, so a compressed block must carry another
    // number.
    EXPECT_NE(block.seq, 0);
    // The header's 64-byte client key is filled in for encrypted blocks and stays all zero
    // otherwise.
    EXPECT_EQ(block.client_pubkey != std::vector<uint8_t>(64, 0), v.key) << Name(v);
    EXPECT_EQ(result.Text(), expected) << Name(v);
    EXPECT_TRUE(region.GuardsIntact());
  }
}

TEST(LogBuffer, EachBlockIsAnIndependentStreamWithTheNextSequenceNumber) {
  for (const Variant& v : kVariants) {
    Region region(kBlockSize);
    std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
    AutoBuffer out(128);
    std::string expected;
    for (int block = 0; block < 3; ++block) {
      for (int i = 0; i < 5; ++i) {
        std::string line = Line(block * 10 + i);
        ASSERT_TRUE(buffer->Write(line.data(), line.size()));
        expected += line;
      }
      // Flush appends to out, so the three blocks end up one behind the other in a single output.
      buffer->Flush(out);
    }
    VexaDecodeResult result = Decode(out);
    ASSERT_TRUE(result.ok()) << Name(v) << ": " << result.error;
    ASSERT_EQ(result.blocks.size(), 3u);
    for (int b = 1; b < 3; ++b) {
      uint16_t prev = result.blocks[b - 1].seq;
      // The count skips zero when it wraps: 65535 is followed by 1. Other tests in the same
      // process advance the counter too, so the first number is not known here.
      EXPECT_EQ(result.blocks[b].seq, prev == 65535 ? 1 : prev + 1) << Name(v);
    }
    EXPECT_EQ(result.Text(), expected) << Name(v);
  }
}

// Behind the open block the region holds zeros after every append, also
// after lines the compressor cannot shrink, and after each flush the whole
// region is zero again, block after block.
TEST(LogBuffer, BytesBehindTheOpenBlockStayZero) {
  for (const Variant& v : kVariants) {
    Region region(kBlockSize);
    std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(3);
    std::string expected;
    AutoBuffer out(128);
    for (int block = 0; block < 3; ++block) {
      for (int i = 0; i < 100; ++i) {
        // Noise of 20 to 319 bytes alternates with ordinary lines, so the compressor meets both
        // kinds of input within one stream.
        std::string line = i % 2 == 0 ? Noise(rng, 20 + rng() % 300) : Line(i);
        ASSERT_TRUE(buffer->Write(line.data(), line.size())) << Name(v);
        expected += line;
        ASSERT_TRUE(region.ZeroFrom(buffer->Data().Length()))
            << Name(v) << ", block " << block << ", line " << i;
      }
      buffer->Flush(out);
      ASSERT_TRUE(region.ZeroFrom(0)) << Name(v) << ", block " << block;
    }
    VexaDecodeResult result = Decode(out);
    ASSERT_TRUE(result.ok()) << Name(v) << ": " << result.error;
    EXPECT_EQ(result.Text(), expected) << Name(v);
  }
}

// One buffer of each compressor takes turns, and the numbers must still form a single run.
TEST(LogBuffer, BuffersOfTwoAppendersShareTheSequence) {
  Region a(kBlockSize), b(kBlockSize);
  std::unique_ptr<LogBaseBuffer> first = a.Buffer(kVariants[1]);
  std::unique_ptr<LogBaseBuffer> second = b.Buffer(kVariants[3]);
  std::vector<uint16_t> seqs;
  for (int i = 0; i < 4; ++i) {
    LogBaseBuffer* buffer = i % 2 ? second.get() : first.get();
    Region& region = i % 2 ? b : a;
    ASSERT_TRUE(buffer->Write("x\n", 2));
    // Read before the flush: the number is already in the region's header once the first line has
    // opened the block, and the flush will zero it.
    seqs.push_back(Seq(region.data()));
    AutoBuffer out(128);
    buffer->Flush(out);
  }
  for (size_t i = 1; i < seqs.size(); ++i) {
    EXPECT_EQ(seqs[i], seqs[i - 1] == 65535 ? 1 : seqs[i - 1] + 1);
  }
}

TEST(LogBuffer, PlainBlocksLeaveTheOpenBlockAlone) {
  for (const Variant& v : kVariants) {
    Region region(kBlockSize);
    std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
    ASSERT_TRUE(buffer->Write("open line\n", 10));
    // A copy of the whole region, so that a stray change behind the open block would be noticed as
    // well.
    std::vector<char> before(region.data(), region.data() + region.size());
    uint16_t seq_before = sg_block_seq.load();

    AutoBuffer out(128);
    // A null pointer is refused even with a length, and a length of zero even with a pointer.
    // Neither may leave a header in out.
    EXPECT_FALSE(buffer->Write(nullptr, 3, out));
    EXPECT_FALSE(buffer->Write("abc", 0, out));
    EXPECT_EQ(out.Length(), 0u);
    ASSERT_TRUE(buffer->Write("abc", 3, out));
    // 73 header bytes, 3 payload bytes and the tail make 77.
    ASSERT_EQ(out.Length(), 77u) << Name(v);
    const char* b = static_cast<const char*>(out.Ptr());
    EXPECT_EQ(static_cast<uint8_t>(b[0]), v.sync_magic) << Name(v);
    EXPECT_EQ(Seq(b), 0);
    EXPECT_EQ(Le32(b + 5), 3u);
    EXPECT_EQ(std::string(b + 73, 3), "abc");
    EXPECT_EQ(b[76], 0);
    // A plain block carries number 0 and takes none from the counter, so the numbers of the
    // region's blocks stay without gaps.
    EXPECT_EQ(sg_block_seq.load(), seq_before);
    EXPECT_EQ(std::memcmp(before.data(), region.data(), before.size()), 0) << Name(v);

    VexaDecodeResult result = Decode(out);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.Text(), "abc");
  }
}

TEST(LogBuffer, EmptyAndNullLinesChangeNothing) {
  for (const Variant& v : kVariants) {
    Region region(kBlockSize);
    std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
    EXPECT_FALSE(buffer->Write(nullptr, 5));
    EXPECT_FALSE(buffer->Write("x", 0));
    EXPECT_EQ(buffer->Data().Length(), 0u);
    EXPECT_TRUE(region.ZeroFrom(0));

    AutoBuffer out(128);
    buffer->Flush(out);  // Nothing open: nothing handed out.
    EXPECT_EQ(out.Length(), 0u);
    // Flushing nothing must not even allocate: the capacity is still 0.
    EXPECT_EQ(out.Capacity(), 0u);
  }
}

// A block left in the region by an earlier run.
struct LeftOver {
  const char* name;
  uint8_t magic;
  uint32_t length;
  // The expected answer to whether a new buffer takes the block over.
  bool trusted;
};
// A block needs 73 + length + 1 bytes. With a length of 153526 that is exactly 153600, and one
// byte more leaves no place for the tail. 0xFFFFFFFF + 73 would wrap to 72 in 32 bits and look
// small, so the sum needs a wider type. The magics 5 and 14 lie just outside 6 to 13. The magic
// need not belong to the buffer's own compressor, as each row runs against each variant.
const LeftOver kLeftOvers[] = {
    {"deflate block", 7, 1000, true},
    {"zstd block", 13, 1000, true},
    {"empty payload", 9, 0, true},
    {"exactly fits with its tail", 12, kBlockSize - 74, true},
    {"no room for the tail", 12, kBlockSize - 73, false},
    {"length past the region", 7, 200000, false},
    {"length wraps a 32-bit sum", 9, 0xFFFFFFFF, false},
    {"magic below range", 5, 1000, false},
    {"magic above range", 14, 1000, false},
};

void FillLeftOver(Region* region, const LeftOver& c) {
  char* r = region->data();
  r[0] = static_cast<char>(c.magic);
  // With byte 2 left at zero this makes the sequence number 9.
  r[1] = 9;
  r[3] = 7;
  r[4] = 7;
  for (int i = 0; i < 4; ++i) r[5 + i] = static_cast<char>(c.length >> (8 * i));
  // Some rows claim more payload than the region has, so the fill stops at the region's end.
  size_t payload = std::min<size_t>(c.length, region->size() - 73);
  for (size_t i = 0; i < payload; ++i) r[73 + i] = static_cast<char>('A' + i % 26);
}

TEST(LogBuffer, LeftOverBlockIsHandedOutWholeOnlyWhenItFits) {
  for (const Variant& v : kVariants) {
    for (const LeftOver& c : kLeftOvers) {
      Region region(kBlockSize);
      FillLeftOver(&region, c);
      // Kept aside because the flush zeroes the region before the comparison.
      std::vector<char> payload(region.data() + 73,
                                region.data() + 73 + std::min<size_t>(c.length, kBlockSize - 73));
      std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
      const std::string what = Name(v) + ", " + c.name;
      // The hour is sampled on both sides of the flush, so that a change of hour during the test
      // does not fail it.
      const int hour_before = LocalHour();
      // The first byte and the length decide alone. A block that is not taken over leaves the
      // buffer empty.
      EXPECT_EQ(buffer->Data().Length(), c.trusted ? c.length + 73u : 0u) << what;

      AutoBuffer out(128);
      buffer->Flush(out);
      EXPECT_TRUE(region.ZeroFrom(0)) << what;
      EXPECT_TRUE(region.GuardsIntact()) << what;
      // A block with an empty payload is taken over, as the 73 above shows, but there is nothing
      // in it to hand out. The flush merely clears it.
      if (!c.trusted || c.length == 0) {
        EXPECT_EQ(out.Length(), 0u) << what;
        continue;
      }
      ASSERT_EQ(out.Length(), c.length + 74u) << what;
      const char* b = static_cast<const char*>(out.Ptr());
      EXPECT_EQ(static_cast<uint8_t>(b[0]), c.magic);
      EXPECT_EQ(Seq(b), 9) << "the header is handed out unchanged";
      EXPECT_EQ(b[3], 7);
      EXPECT_TRUE(b[4] == hour_before || b[4] == LocalHour()) << "end hour is the flush's";
      EXPECT_EQ(Le32(b + 5), c.length);
      EXPECT_EQ(std::memcmp(b + 73, payload.data(), c.length), 0) << what;
      EXPECT_EQ(b[73 + c.length], 0) << what;
    }
  }
}

// A region that holds a header but has no byte left for a tail cannot hold a
// block at all: nothing is taken over, handed out or reported.
TEST(LogBuffer, RegionWithoutRoomForATailTakesNothingOver) {
  const uint32_t kLengths[] = {0, 1, 1000};
  for (const Variant& v : kVariants) {
    for (uint32_t length : kLengths) {
      Region region(73);
      region.data()[0] = static_cast<char>(v.async_magic);
      for (int i = 0; i < 4; ++i) region.data()[5 + i] = static_cast<char>(length >> (8 * i));
      const std::string what = Name(v) + ", length " + std::to_string(length);
      AutoBuffer out(128);
      // The buffer lives inside the callback, so assertion reports from its construction and
      // destruction are collected as well.
      std::vector<vantrel_test::Report> reports = vantrel_test::ReportsWhile([&] {
        std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
        EXPECT_EQ(buffer->Data().Length(), 0u) << what;
        buffer->Flush(out);
      });
      EXPECT_EQ(out.Length(), 0u) << what;
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(reports.empty()) << what << ": " << reports.front();
      EXPECT_TRUE(region.GuardsIntact()) << what;
    }
  }
}

TEST(LogBuffer, LeftOverBlockIsNotContinuedBeforeItsFlush) {
  for (const Variant& v : kVariants) {
    Region region(kBlockSize);
    FillLeftOver(&region, kLeftOvers[0]);
    std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
    // The region holds only the bytes of the earlier stream, not the compressor's state, so a new
    // line cannot continue it and is refused.
    EXPECT_FALSE(buffer->Write("late line\n", 10)) << Name(v);
    EXPECT_EQ(buffer->Data().Length(), 1073u);
    EXPECT_EQ(Le32(region.data() + 5), 1000u);

    // The left-over payload is just letters and no valid stream, so it is flushed into its own
    // buffer and only the fresh block is decoded.
    AutoBuffer taken(128), out(128);
    buffer->Flush(taken);
    ASSERT_TRUE(buffer->Write("fresh line\n", 11));
    buffer->Flush(out);
    VexaDecodeResult result = Decode(out);
    ASSERT_TRUE(result.ok()) << Name(v) << ": " << result.error;
    EXPECT_EQ(result.Text(), "fresh line\n");
  }
}

TEST(LogBuffer, GarbageRegionsNeverLeadOutsideTheRegion) {
  // 73 and 74 lie on either side of the smallest region that can hold a header and a tail.
  const size_t kSizes[] = {0, 10, 73, 74, 80, 300, 4096, kBlockSize};
  for (const Variant& v : kVariants) {
    for (size_t size : kSizes) {
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        Region region(size);
        std::mt19937 rng(seed);
        for (size_t i = 0; i < size; ++i) region.data()[i] = static_cast<char>(rng());
        // Random data seldom starts with a valid magic. Even seeds put one there, so that the
        // random length field has to be judged too.
        if (size > 0 && seed % 2 == 0) region.data()[0] = static_cast<char>(v.async_magic);
        const std::string what = Name(v) + " size " + std::to_string(size) + " seed " +
                                 std::to_string(seed);

        std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
        ASSERT_LE(buffer->Data().Length(), size) << what;
        AutoBuffer taken(128);
        buffer->Flush(taken);  // Whatever was taken over stays inside the region.
        ASSERT_LE(taken.Length(), size) << what;
        // The flush clears garbage that was not taken over as well, so the writes below start on a
        // zeroed region.
        EXPECT_TRUE(region.ZeroFrom(0)) << what;

        std::string written;
        for (int i = 0; i < 200; ++i) {
          std::string line = Line(i);
          // Small regions refuse some or all of the lines, and only accepted ones may appear in
          // the output.
          if (buffer->Write(line.data(), line.size())) written += line;
        }
        AutoBuffer out(128);
        buffer->Flush(out);
        EXPECT_TRUE(region.GuardsIntact()) << what;
        VexaDecodeResult result = Decode(out);
        ASSERT_TRUE(result.ok()) << what << ": " << result.error;
        // Lines the buffer accepted decode in order; near a full region the
        // stream may stop inside the last one.
        EXPECT_EQ(written.compare(0, result.Text().size(), result.Text()), 0) << what;
        // 200 lines are far from filling the large region, so here nothing may be cut off.
        if (size == kBlockSize) EXPECT_EQ(result.Text(), written) << what;
      }
    }
  }
}

TEST(LogBuffer, FullRegionKeepsRoomForTheTail) {
  for (const Variant& v : kVariants) {
    for (bool compress : {true, false}) {
      Region region(2048);
      std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v, compress);
      std::mt19937 rng(7);
      int refused = 0;
      // 400 noise lines are 16000 bytes, far more than the region holds. Writing goes on after the
      // first refusal, because a refused line must not spoil the block or let a later one overrun
      // it.
      for (int i = 0; i < 400 && refused < 20; ++i) {
        std::string noise = Noise(rng, 40);
        if (!buffer->Write(noise.data(), noise.size())) ++refused;
        // Strictly less: one byte always stays free, and the flush puts the tail there.
        ASSERT_LT(buffer->Data().Length(), region.size()) << Name(v);
      }
      EXPECT_GT(refused, 0) << Name(v) << " never filled";
      AutoBuffer out(128);
      buffer->Flush(out);
      // More than 74 bytes means that the block really carries a payload.
      ASSERT_GT(out.Length(), 74u);
      ASSERT_LE(out.Length(), region.size());
      EXPECT_EQ(static_cast<const char*>(out.Ptr())[out.Length() - 1], 0);
      EXPECT_EQ(Le32(static_cast<const char*>(out.Ptr()) + 5) + 74u, out.Length());
      EXPECT_TRUE(region.GuardsIntact()) << Name(v);
    }
  }
}

// Without compression a line that reaches the region's end is stored up to
// the byte kept for the tail; after that nothing more fits.
TEST(LogBuffer, UncompressedLineIsCutBeforeTheTail) {
  for (const Variant& v : {kVariants[1], kVariants[3]}) {
    Region region(73 + 10 + 1);
    std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v, false);
    // 7 of the 10 payload bytes are used. The next line brings 9, of which "789" fits, and it
    // still counts as written. The third finds no space and is refused.
    ASSERT_TRUE(buffer->Write("0123456", 7)) << Name(v);
    ASSERT_TRUE(buffer->Write("789abcdef", 9)) << Name(v);
    EXPECT_FALSE(buffer->Write("g", 1)) << Name(v);
    EXPECT_EQ(Le32(region.data() + 5), 10u) << Name(v);
    EXPECT_EQ(std::string(region.data() + 73, 10), "0123456789") << Name(v);

    AutoBuffer out(128);
    buffer->Flush(out);
    ASSERT_EQ(out.Length(), region.size()) << Name(v);
    EXPECT_EQ(static_cast<const char*>(out.Ptr())[region.size() - 1], 0) << Name(v);
    EXPECT_TRUE(region.GuardsIntact()) << Name(v);
  }
}

// Makes every second AutoBuffer growth fail while it lives.
class AutoBufferGrowthFails {
 public:
  // Installing the hook returns the one in place before, which the destructor puts back. Copying
  // is disabled, since a second destructor would restore it again at the wrong time.
  AutoBufferGrowthFails() : previous_(SetAutoBufferReallocForTest(&EverySecondFails)) {}
  ~AutoBufferGrowthFails() { SetAutoBufferReallocForTest(previous_); }
  AutoBufferGrowthFails(const AutoBufferGrowthFails&) = delete;
  AutoBufferGrowthFails& operator=(const AutoBufferGrowthFails&) = delete;

 private:
  static void* EverySecondFails(void* storage, size_t size) {
    // The count runs on across instances, so whether the first growth of a later one fails depends
    // on what came before. A failing call returns null and leaves the old storage alone, as
    // realloc does.
    static int calls = 0;
    return ++calls % 2 == 0 ? nullptr : realloc(storage, size);
  }
  AutoBufferRealloc previous_;
};

// The open block as it stands in the region, closed with a tail byte.
std::string OpenBlockClosed(Region& region, LogBaseBuffer& buffer) {
  // Works on a copy, so the block in the region stays open and can take further lines.
  std::string block(region.data(), buffer.Data().Length());
  block += '\0';
  return block;
}

// Once the compressor has taken a line nothing may fail. With allocations
// failing, each line is either wholly in the open block or wholly out, and
// after each append the block decodes to exactly the lines it took; as an
// append needs no memory at all, it takes every line.
TEST(LogBuffer, FailingAllocationsNeverLeaveAnUndecodableBlock) {
  for (const Variant& v : kVariants) {
    Region region(kBlockSize);
    std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(v);
    std::string appended;
    std::vector<vantrel_test::Report> reports = vantrel_test::ReportsWhile([&] {
      AutoBufferGrowthFails failing;
      for (int i = 0; i < 40; ++i) {
        std::string line = Line(i);
        const bool in = buffer->Write(line.data(), line.size());
        EXPECT_TRUE(in) << Name(v) << " line " << i;
        if (in) appended += line;
        // With no line taken there is no open block to decode.
        if (appended.empty()) continue;
        // Decoding after each append, not just at the end, pins a failure to the line that caused
        // it.
        std::string block = OpenBlockClosed(region, *buffer);
        VexaDecodeResult result =
            VexaDecoder(ServerKey().private_key).Decode(block.data(), block.size());
        ASSERT_TRUE(result.ok()) << Name(v) << " after line " << i << ": " << result.error;
        ASSERT_EQ(result.Text(), appended) << Name(v) << " after line " << i;
      }
    });
    EXPECT_TRUE(reports.empty()) << Name(v) << ": " << reports.front();
  }
}

// Without compression the payload is the raw line, so the encrypted groups
// can be seen: each whole group once, at most 7 plain bytes at the end.
TEST(LogBuffer, EncryptionCarriesThePlainRemainderToTheNextAppend) {
  Region region(kBlockSize);
  std::unique_ptr<LogBaseBuffer> buffer = region.Buffer(kVariants[0], false);
  const std::string first = "ABCDEFGHIJKLM";  // 13 bytes: one group and 5 plain.
  ASSERT_TRUE(buffer->Write(first.data(), first.size()));
  const char* payload = region.data() + 73;
  EXPECT_EQ(Seq(region.data()), 0) << "uncompressed blocks take no sequence number";
  EXPECT_NE(std::memcmp(payload, first.data(), 8), 0);
  // The last 5 bytes are short of a full 8-byte group and stay readable until more bytes arrive.
  EXPECT_EQ(std::memcmp(payload + 8, first.data() + 8, 5), 0);
  // A copy and not a pointer, since it must keep the first cipher group for comparison after later
  // appends.
  std::string group0(payload, 8);

  ASSERT_TRUE(buffer->Write("NOP", 3));  // Completes the second group.
  // 13 + 3 = 16 bytes: the remainder is completed where it lies, so encryption adds nothing to the
  // length.
  EXPECT_EQ(Le32(region.data() + 5), 16u);
  EXPECT_EQ(std::string(payload, 8), group0) << "a group was encrypted twice";
  EXPECT_NE(std::memcmp(payload + 8, "IJKLMNOP", 8), 0);

  // Equal plain groups give equal cipher groups: the same TEA key, no chaining.
  ASSERT_TRUE(buffer->Write("ABCDEFGH", 8));
  EXPECT_EQ(std::string(payload + 16, 8), group0);
}

}  // namespace
