// A reader of log files and block regions, written apart from the library's
// writer: it parses blocks back to back, checks each header and tail,
// decrypts TEA payloads with the server's private key (ECDH through OpenSSL
// with the block's client public key), and inflates raw deflate or
// decompresses zstd payloads as unfinished streams. It never trusts its
// input and reads on past damage: what does not decode becomes a damaged
// byte range, and the blocks behind it decode as usual. A decoder does not
// change after construction; several threads may use one at once.
#ifndef VANTREL_TOOLS_VEXA_VEXA_DECODER_H_
#define VANTREL_TOOLS_VEXA_VEXA_DECODER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct VexaBlock {
  size_t offset = 0;  // Of the magic byte, in the decoded input.
  uint8_t magic = 0;
  uint16_t seq = 0;
  uint8_t begin_hour = 0;
  uint8_t end_hour = 0;
  uint32_t length = 0;
  std::vector<uint8_t> client_pubkey;  // 64 bytes
  bool encrypted = false;
  bool compressed = false;
  std::string text;  // The payload, decrypted and decompressed.
  // Bytes the block occupies: header, payload and tail.
  size_t size() const { return 74 + static_cast<size_t>(length); }
};

// Bytes first to last (inclusive) of the input that decoded to no block.
struct VexaDamage {
  size_t first = 0;
  size_t last = 0;
  std::string why;  // What failed at first.
  // "damaged bytes <first>-<last>: <why>"
  std::string Text() const;
};

struct VexaDecodeResult {
  std::vector<VexaBlock> blocks;   // Every block that decoded, in input order.
  std::vector<VexaDamage> damage;  // Every damaged range, in input order.
  // Empty when the whole input decoded; else the damaged ranges as text, or
  // why the file could not be read.
  std::string error;
  bool ok() const { return error.empty(); }
  // The texts of all blocks, in order.
  std::string Text() const;
};

class VexaDecoder {
 public:
  // server_private_key: 32 bytes, or empty when no block should be encrypted.
  explicit VexaDecoder(std::vector<uint8_t> server_private_key = {});

  // The blocks and damaged ranges of the input cover it without gaps or
  // overlaps. A block is taken when its header is valid (magic 6 to 13, hours
  // up to 23), its length fits in the input, its tail byte is 0 and its
  // payload decodes; one that is followed neither by the end of the input
  // nor by another block is taken only when no block starts inside it (a
  // torn block whose length reaches over later blocks). After a failure,
  // reading resumes at the next offset past the failed byte where a block of
  // non-zero length frames, so a block inside a bad one's claimed range is
  // not skipped.
  VexaDecodeResult Decode(const void* data, size_t size) const;
  VexaDecodeResult DecodeFile(const std::string& path) const;

  // Output cap per block, against decompression bombs in fuzzed input.
  static constexpr size_t kMaxBlockText = 64 * 1024 * 1024;

 private:
  friend class VexaScan;

  // Decodes the block that frames at offset; false with the reason otherwise.
  bool DecodeBlock(const uint8_t* in, size_t size, size_t offset, VexaBlock* out,
                   std::string* why) const;
  bool Decrypt(const VexaBlock& block, std::vector<uint8_t>* payload, std::string* why) const;

  std::vector<uint8_t> server_private_key_;
};

// The whole content of a regular file; false with the reason otherwise.
bool ReadFileBytes(const std::string& path, std::string* bytes, std::string* error);

#endif  // VANTREL_TOOLS_VEXA_VEXA_DECODER_H_
