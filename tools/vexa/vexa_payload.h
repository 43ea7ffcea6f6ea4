// The payload streams of log blocks, read as the writer leaves them: TEA
// decryption of every whole 8-byte group, a raw deflate stream that ends at a
// sync flush without a final block, and a zstd frame whose last block is
// never written. The decoders stop with an error text at the first byte that
// does not decode and never produce more than max_text bytes.
#ifndef VANTREL_TOOLS_VEXA_VEXA_PAYLOAD_H_
#define VANTREL_TOOLS_VEXA_VEXA_PAYLOAD_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vexa {

// Decrypts the whole groups of data in place (16 TEA cycles under the key
// words k0..k3, read little-endian from the 16 key bytes); the last size % 8
// bytes stay as they are.
void TeaDecryptGroups(uint8_t* data, size_t size, const uint8_t key[16]);

// Appends the text of an unfinished raw deflate stream to out.
bool InflateUnfinished(const std::vector<uint8_t>& in, size_t max_text, std::string* out,
                       std::string* error);

// Appends the text of an unfinished zstd frame to out.
bool ZstdUnfinished(const std::vector<uint8_t>& in, size_t max_text, std::string* out,
                    std::string* error);

}  // namespace vexa

#endif  // VANTREL_TOOLS_VEXA_VEXA_PAYLOAD_H_
