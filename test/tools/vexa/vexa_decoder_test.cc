// The test decoder must reject damaged input with an error, never crash or
// read past it (run under the sanitizer build), since it is fuzzed too.
#include "tools/vexa/vexa_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "comm/autobuffer.h"
#include "log/src/log_zlib_buffer.h"
#include "log/src/log_zstd_buffer.h"
#include "tools/vexa/openssl_ecdh.h"

namespace {

const Secp256k1KeyPair& ServerKey() {
  static const Secp256k1KeyPair key = OpenSslKeyPair();
  return key;
}

// Two encrypted blocks and a plain one, as a log file holds them.
std::vector<char> SampleFile(bool zstd) {
  std::vector<char> region(4096, 0);
  const std::string key = ServerKey().PublicHex();
  std::unique_ptr<LogBaseBuffer> buffer;
  if (zstd) {
    buffer = std::make_unique<LogZstdBuffer>(region.data(), region.size(), true, key.c_str(), 3);
  } else {
    buffer = std::make_unique<LogZlibBuffer>(region.data(), region.size(), true, key.c_str());
  }
  AutoBuffer out(128);
  for (int block = 0; block < 2; ++block) {
    for (int i = 0; i < 6; ++i) {
      std::string line = "line " + std::to_string(block * 10 + i) + " of the sample\n";
      buffer->Write(line.data(), line.size());
    }
    buffer->Flush(out);
  }
  buffer->Write("a plain notice\n", 15, out);
  const char* p = static_cast<const char*>(out.Ptr());
  return std::vector<char>(p, p + out.Length());
}

TEST(VexaDecoder, DecodesTheSampleAndRejectsEveryTruncation) {
  for (bool zstd : {false, true}) {
    std::vector<char> file = SampleFile(zstd);
    VexaDecoder decoder(ServerKey().private_key);
    VexaDecodeResult whole = decoder.Decode(file.data(), file.size());
    ASSERT_TRUE(whole.ok()) << whole.error;
    ASSERT_EQ(whole.blocks.size(), 3u);
    std::vector<size_t> ends;
    size_t end = 0;
    for (const VexaBlock& b : whole.blocks) ends.push_back(end += 74 + b.length);

    for (size_t cut = 1; cut < file.size(); ++cut) {
      std::vector<char> part(file.begin(), file.begin() + static_cast<long>(cut));  // Exact size.
      VexaDecodeResult r = decoder.Decode(part.data(), part.size());
      bool at_block_end = std::find(ends.begin(), ends.end(), cut) != ends.end();
      EXPECT_EQ(r.ok(), at_block_end) << "cut at " << cut;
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

}  // namespace
