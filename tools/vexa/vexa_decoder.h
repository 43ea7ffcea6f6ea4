// A reader of log files and block regions, written apart from the library's
// writer: it parses blocks back to back, checks each header and tail,
// decrypts TEA payloads with the server's private key (ECDH through OpenSSL
// with the block's client public key, once per distinct key), and inflates
// raw deflate or decompresses zstd payloads as unfinished streams. It never
// trusts its input and reads on past damage: what does not decode becomes a
// damaged byte range, and the blocks behind it decode as usual. It takes
// time linear in the input whatever the input, and read through a sink,
// memory for one block's text at a time. A decoder does not change after
// construction; several threads may use one at once.
#ifndef VANTREL_TOOLS_VEXA_VEXA_DECODER_H_
#define VANTREL_TOOLS_VEXA_VEXA_DECODER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/vexa/block_text.h"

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

// What a decode saw of encrypted blocks, to tell a wrong server key from damage.
struct VexaKeyUse {
  size_t decrypted = 0;  // Encrypted blocks decrypted with the server key given.
  size_t decoded = 0;    // Those of them whose payload then decoded.
  // Every block decrypted with the key failed: most likely the wrong key.
  bool KeyProbablyWrong() const { return decrypted > 0 && decoded == 0; }
};

// Receives what a decode finds, in input order, as soon as each is decided.
class VexaSink {
 public:
  virtual ~VexaSink() = default;
  // A block that decoded; block.text stays empty, the text is in text.
  virtual void Block(const VexaBlock& block, const BlockText& text) = 0;
  virtual void Damage(const VexaDamage& damage) = 0;
};

struct VexaDecodeResult {
  std::vector<VexaBlock> blocks;   // Every block that decoded, in input order.
  std::vector<VexaDamage> damage;  // Every damaged range, in input order.
  VexaKeyUse key_use;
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
  // overlaps. A block frames when its header is valid (magic 6 to 13, hours
  // up to 23), its length fits in the input and its tail byte is 0; it is
  // taken when it frames and its payload decodes, unless it is followed
  // neither by the end of the input nor by another block and a block that
  // starts inside it reaches past its end into a further header (or to the
  // end of the input): then it is a torn block whose claimed length reaches
  // over blocks written after it, which its own payload cannot fake. After a
  // failure, reading resumes at the next offset past the failed byte where a
  // block of non-zero length frames, so a block inside a bad one's claimed
  // range is not skipped.
  VexaDecodeResult Decode(const void* data, size_t size) const;
  VexaDecodeResult DecodeFile(const std::string& path) const;
  // The same, handing each block and damaged range to sink as it is decided.
  VexaKeyUse Decode(const void* data, size_t size, VexaSink* sink) const;

  // Text cap per block, against decompression bombs.
  static constexpr size_t kMaxBlockText = 64 * 1024 * 1024;

 private:
  friend class VexaScan;

  std::vector<uint8_t> server_private_key_;
};

// The whole content of a regular file; false with the reason otherwise
// ("not a regular file" for a directory, a pipe or a device).
bool ReadFileBytes(const std::string& path, std::string* bytes, std::string* error);

#endif  // VANTREL_TOOLS_VEXA_VEXA_DECODER_H_
