// The payload streams of log blocks, read as the writer leaves them: TEA
// decryption of every whole 8-byte group, a raw deflate stream that ends at a
// sync flush without a final block, and a zstd frame whose last block is
// never written. A PayloadDecoder decrypts a piece at a time into a small
// buffer of its own and decompresses straight into the block's text, so a
// payload is neither copied nor held twice; it stops with an error text at
// the first byte that does not decode, when the text would pass its cap or
// when memory runs out. It keeps its decompressors from block to block and
// is for one thread at a time.
#ifndef VANTREL_TOOLS_VEXA_VEXA_PAYLOAD_H_
#define VANTREL_TOOLS_VEXA_VEXA_PAYLOAD_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "tools/vexa/block_text.h"

namespace vexa {

// The TEA key words k0..k3, read little-endian from the first 16 bytes of
// an agreed secret.
void TeaKeyWords(const uint8_t secret[16], uint32_t words[4]);

// Decrypts the whole groups of data in place (16 TEA cycles under the key
// words); the last size % 8 bytes stay as they are.
void TeaDecryptGroups(uint8_t* data, size_t size, const uint32_t words[4]);

enum class Compressor { kDeflate, kZstd };

class PayloadDecoder {
 public:
  PayloadDecoder();
  ~PayloadDecoder();
  PayloadDecoder(const PayloadDecoder&) = delete;
  PayloadDecoder& operator=(const PayloadDecoder&) = delete;

  // Appends the text of the payload to text, decrypting it first under
  // tea_words unless that is null. consumed: how many payload bytes the
  // decompressor took, also when it failed.
  bool Decode(Compressor compressor, const uint8_t* payload, size_t size, const uint32_t* tea_words,
              BlockText* text, size_t* consumed, std::string* error);

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
};

}  // namespace vexa

#endif  // VANTREL_TOOLS_VEXA_VEXA_PAYLOAD_H_
