// Gives LogCrypt arbitrary public-key texts: raw bytes, or 128 hex digits
// spelling an arbitrary 64-byte point (mostly not on the curve). Encryption
// may switch on only for a text of exactly 128 hex digits, a text that
// gives none tells why, and a block written with the resulting key pair
// reads back.
#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "comm/autobuffer.h"
#include "log/src/log_crypt.h"
#include "test/fuzz/fuzz_check.h"
#include "test/fuzz/fuzz_input.h"

namespace {

bool Is128HexDigits(const char* text) {
  size_t n = strlen(text);
  if (n != 128) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const bool as_point = in.Bool();
  std::string text = as_point ? Hex(in.Text(64)) : in.Text(300);

  LogCrypt crypt(text.c_str());
  FUZZ_CHECK(!crypt.IsCrypt() || Is128HexDigits(text.c_str()));
  // A key text that is given but not used always says why; no other does.
  FUZZ_CHECK((crypt.KeyProblem() != nullptr) == (text.c_str()[0] != '\0' && !crypt.IsCrypt()));

  // A header written by this key pair is read back with its length.
  char header[73];
  crypt.WriteHeader(header, false, 6);
  uint32_t len = 1;
  FUZZ_CHECK(crypt.ReadHeader(header, sizeof(header), len));
  FUZZ_CHECK(len == 0);

  // Encryption keeps the length and leaves only the last partial group plain.
  const std::string payload = in.Rest();
  AutoBuffer out(128);
  size_t remain = 0;
  crypt.EncryptAsync(payload.data(), payload.size(), out, remain);
  FUZZ_CHECK(out.Length() == payload.size());
  FUZZ_CHECK(remain == (crypt.IsCrypt() ? payload.size() % 8 : 0));
  if (!crypt.IsCrypt() && !payload.empty()) {
    FUZZ_CHECK(memcmp(out.Ptr(), payload.data(), payload.size()) == 0);
  }
  // In place it gives the same bytes.
  std::string in_place = payload;
  size_t in_place_remain = 99;
  crypt.EncryptInPlace(&in_place[0], in_place.size(), in_place_remain);
  FUZZ_CHECK(in_place_remain == remain);
  FUZZ_CHECK(payload.empty() || memcmp(out.Ptr(), in_place.data(), payload.size()) == 0);
  return 0;
}
