// Hexadecimal text <-> bytes for test vectors.
#ifndef VANTREL_TOOLS_VEXA_HEX_BYTES_H_
#define VANTREL_TOOLS_VEXA_HEX_BYTES_H_

#include <stdint.h>

#include <string>
#include <vector>

// Two digits a byte, first digit high; the text must be well formed.
std::vector<uint8_t> HexToBytes(const std::string& hex);
std::string BytesToHex(const uint8_t* data, size_t size);
inline std::string BytesToHex(const std::vector<uint8_t>& data) {
  return BytesToHex(data.data(), data.size());
}

#endif  // VANTREL_TOOLS_VEXA_HEX_BYTES_H_
