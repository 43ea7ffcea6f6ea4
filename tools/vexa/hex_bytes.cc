/*
 * Converts between bytes and hexadecimal digits by value, one pair of digits at a time.
 */
#include "tools/vexa/hex_bytes.h"

namespace {

// The -1 lies outside 0 to 15, so callers detect a bad character by its sign.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool HexToBytes(const std::string& hex, std::vector<uint8_t>* bytes) {
  if (hex.size() % 2 != 0) return false;
  std::vector<uint8_t> out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = DigitValue(hex[i]), low = DigitValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    // For "2F", 2 << 4 | 15 gives 47.
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  bytes->swap(out);
  return true;
}

std::vector<uint8_t> HexToBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  // The result can be ignored: on failure the vector is still empty.
  HexToBytes(hex, &bytes);
  return bytes;
}

std::string BytesToHex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}
