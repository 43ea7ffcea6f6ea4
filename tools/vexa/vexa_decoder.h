// A reader of log files and block regions, written apart from the library's
// writer: it parses blocks back to back, checks each header and tail,
// decrypts TEA payloads with the server's private key (ECDH through OpenSSL
// with the block's client public key), and inflates raw deflate or
// decompresses zstd payloads as unfinished streams. It never trusts its
// input: anything malformed ends decoding with an error text.
#ifndef VANTREL_TOOLS_VEXA_VEXA_DECODER_H_
#define VANTREL_TOOLS_VEXA_VEXA_DECODER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct VexaBlock {
  uint8_t magic = 0;
  uint16_t seq = 0;
  uint8_t begin_hour = 0;
  uint8_t end_hour = 0;
  uint32_t length = 0;
  std::vector<uint8_t> client_pubkey;  // 64 bytes
  bool encrypted = false;
  bool compressed = false;
  std::string text;  // The payload, decrypted and decompressed.
};

struct VexaDecodeResult {
  std::vector<VexaBlock> blocks;  // Every block decoded before any error.
  std::string error;              // Empty when the whole input decoded.
  bool ok() const { return error.empty(); }
  // The texts of all blocks, in order.
  std::string Text() const;
};

class VexaDecoder {
 public:
  // server_private_key: 32 bytes, or empty when no block should be encrypted.
  explicit VexaDecoder(std::vector<uint8_t> server_private_key = {});

  VexaDecodeResult Decode(const void* data, size_t size) const;
  VexaDecodeResult DecodeFile(const std::string& path) const;

  // Output cap per block, against decompression bombs in fuzzed input.
  static constexpr size_t kMaxBlockText = 64 * 1024 * 1024;

 private:
  bool DecodeBlock(const uint8_t* block, size_t available, VexaBlock* out, size_t* used,
                   std::string* error) const;
  bool Decrypt(const VexaBlock& block, std::vector<uint8_t>* payload, std::string* error) const;

  std::vector<uint8_t> server_private_key_;
};

#endif  // VANTREL_TOOLS_VEXA_VEXA_DECODER_H_
