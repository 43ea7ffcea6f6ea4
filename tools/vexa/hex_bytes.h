// Hexadecimal text <-> bytes: two digits a byte, the first digit high; both
// cases of the letters are read, upper case is written.
#ifndef VANTREL_TOOLS_VEXA_HEX_BYTES_H_
#define VANTREL_TOOLS_VEXA_HEX_BYTES_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// False, with bytes untouched, for an odd length or a character that is not
// a hexadecimal digit.
bool HexToBytes(const std::string& hex, std::vector<uint8_t>* bytes);
// The bytes of a well-formed text, as fixed vectors are; empty otherwise.
std::vector<uint8_t> HexToBytes(const std::string& hex);
std::string BytesToHex(const uint8_t* data, size_t size);
inline std::string BytesToHex(const std::vector<uint8_t>& data) {
  return BytesToHex(data.data(), data.size());
}

#endif  // VANTREL_TOOLS_VEXA_HEX_BYTES_H_
