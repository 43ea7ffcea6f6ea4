/*
 * Frames log payloads as header, payload and tail, and encrypts them with a TEA key agreed once
 * per object. The constructor alone sets that key and the public key; the other methods just read
 * them. WrapSyncRecord builds a whole plain block in one call from WriteHeader, AddLogLength and
 * WriteTail, while EncryptAsync copies data and leaves the work to EncryptInPlace. Multi-byte
 * fields are stored byte by byte, so the layout is the same on any CPU. The sequence counter is
 * the one piece of changing state that objects share.
 */
#include "log/src/log_crypt.h"

#include <string.h>
#include <time.h>

#include "comm/autobuffer.h"
#include "log/src/ecc_curve.h"
#include "log/src/ecc_keys.h"

std::atomic<uint16_t> sg_block_seq(0);

namespace {

constexpr size_t kPubkeyHexLength = 128;
constexpr size_t kPubkeyHexScanLimit = 256;
constexpr uint8_t kFirstMagic = 6;
constexpr uint8_t kLastMagic = 13;
constexpr size_t kSeqOffset = 1;
constexpr size_t kBeginHourOffset = 3;
constexpr size_t kEndHourOffset = 4;
constexpr size_t kLengthOffset = 5;
constexpr size_t kPubkeyOffset = 9;
constexpr uint32_t kTeaDelta = 0x9E3779B9;
constexpr int kTeaCycles = 16;

uint16_t NextBlockSeq() {
  uint16_t seq = sg_block_seq.load(std::memory_order_relaxed);
  uint16_t next;
  do {
    // Wrapping skips 0, the value WriteHeader stores for blocks that take no number: 65534 gives
    // 65535, and the next call gives 1. A failed exchange reloads seq, so next must be computed
    // again inside the loop.
    next = seq == 65535 ? 1 : static_cast<uint16_t>(seq + 1);
  } while (!sg_block_seq.compare_exchange_weak(seq, next, std::memory_order_relaxed));
  return next;
}

uint8_t CurrentLocalHour() {
  time_t now = time(nullptr);
  struct tm local;
  memset(&local, 0, sizeof(local));
  localtime_r(&now, &local);
  return static_cast<uint8_t>(local.tm_hour);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 128 hex digits into 64 bytes, first digit of each pair high; for any other
// text, why it is no key.
const char* ParsePubkey(const char* text, uint8_t* key) {
  // Reading stops after 256 characters, however long the text is. The exact length keeps the index
  // 2 * i + 1 at 127 or below.
  if (strnlen(text, kPubkeyHexScanLimit) != kPubkeyHexLength) return "not 128 characters";
  for (size_t i = 0; i < kPubkeyHexLength / 2; ++i) {
    int high = HexDigit(text[2 * i]);
    int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return "not hexadecimal";
    // The digits "4f" give 4 << 4 | 15 = 79. On a bad digit the earlier bytes are already written,
    // so key is usable only after a null return.
    key[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return nullptr;
}

uint32_t LoadLe32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  // Widening before the shift keeps a high byte of 128 or more out of int's sign bit. Bytes 44, 1,
  // 0, 0 load as 300.
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void StoreLe32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool HasValidMagic(const char* data) {
  uint8_t magic = static_cast<uint8_t>(data[0]);
  return magic >= kFirstMagic && magic <= kLastMagic;
}

// TEA encryption of one 8-byte group in place, 16 cycles.
void TeaEncryptGroup(uint8_t* group, const uint32_t* k) {
  uint32_t y = LoadLe32(group);
  uint32_t z = LoadLe32(group + 4);
  uint32_t sum = 0;
  for (int i = 0; i < kTeaCycles; ++i) {
    sum += kTeaDelta;
    y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    // Uses the y just updated, so the two lines cannot be swapped without changing the ciphertext.
    // All sums wrap modulo 2^32.
    z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
  }
  StoreLe32(group, y);
  StoreLe32(group + 4, z);
}

}  // namespace

LogCrypt::LogCrypt(const char* pubkey)
    : tea_key_{0, 0, 0, 0}, is_crypt_(false), key_problem_(nullptr) {
  // Cleared before the early returns because WriteHeader copies this field into every header, with
  // or without encryption.
  memset(client_pubkey_, 0, sizeof(client_pubkey_));
  if (pubkey == nullptr || pubkey[0] == '\0') return;  // No encryption asked for.
  uint8_t server_pubkey[64];
  key_problem_ = ParsePubkey(pubkey, server_pubkey);
  if (key_problem_ != nullptr) return;

  const EccCurve* curve = Secp256k1Curve();
  uint8_t private_key[32];
  if (!MakeKeyPair(client_pubkey_, private_key, curve)) {
    key_problem_ = "no key pair could be made";
    return;
  }
  uint8_t secret[32];
  memset(secret, 0, sizeof(secret));
  if (!SharedSecret(server_pubkey, private_key, secret, curve)) {
    key_problem_ = "not a point on the curve, or no key agreement";
    return;
  }

  // The first 16 of the 32 secret bytes become the key. is_crypt_ is set only after every step has
  // succeeded.
  for (int i = 0; i < 4; ++i) tea_key_[i] = LoadLe32(secret + 4 * i);
  is_crypt_ = true;
}

void LogCrypt::WriteHeader(char* data, bool take_seq, uint8_t magic) {
  data[0] = static_cast<char>(magic);
  uint16_t seq = take_seq ? NextBlockSeq() : 0;
  data[kSeqOffset] = static_cast<char>(seq & 0xFF);
  data[kSeqOffset + 1] = static_cast<char>(seq >> 8);
  uint8_t hour = CurrentLocalHour();
  data[kBeginHourOffset] = static_cast<char>(hour);
  data[kEndHourOffset] = static_cast<char>(hour);
  StoreLe32(data + kLengthOffset, 0);
  memcpy(data + kPubkeyOffset, client_pubkey_, sizeof(client_pubkey_));
}

void LogCrypt::WriteTail(char* data, uint8_t tail) { data[0] = static_cast<char>(tail); }

void LogCrypt::SetEndHour(char* data) { data[kEndHourOffset] = static_cast<char>(CurrentLocalHour()); }

bool LogCrypt::ReadHeader(const char* data, size_t len, uint32_t& log_len) const {
  if (len < HeaderLength() || !HasValidMagic(data)) return false;
  log_len = LoadLe32(data + kLengthOffset);
  return true;
}

// Returns 0 both for an empty block and for an invalid header; ReadHeader tells the two apart.
uint32_t LogCrypt::GetLogLength(const char* data, size_t len) {
  if (len < HeaderLength() || !HasValidMagic(data)) return 0;
  return LoadLe32(data + kLengthOffset);
}

void LogCrypt::AddLogLength(char* data, uint32_t len) {
  uint32_t current = HasValidMagic(data) ? LoadLe32(data + kLengthOffset) : 0;
  StoreLe32(data + kLengthOffset, current + len);
}

void LogCrypt::WrapSyncRecord(const void* data, size_t len, AutoBuffer& out, uint8_t magic,
                              uint8_t tail) {
  const size_t framing = HeaderLength() + TailLength();
  if (len > UINT32_MAX - framing) return;  // The length field could not say it.
  // Kept as an offset, since a pointer taken before the buffer grows could be left dangling.
  const off_t start = out.Pos();
  out.ReserveWrite(len + framing, true);
  if (out.Length() < static_cast<size_t>(start) + len + framing) return;  // No storage.

  char* block = static_cast<char*>(out.Ptr(start));
  // Must come before AddLogLength, which adds to the length this zeroes and checks the magic this
  // writes.
  WriteHeader(block, false, magic);
  AddLogLength(block, static_cast<uint32_t>(len));
  WriteTail(block + HeaderLength() + len, tail);
  if (len != 0) memcpy(block + HeaderLength(), data, len);
}

void LogCrypt::EncryptInPlace(char* data, size_t len, size_t& remain) const {
  remain = 0;
  if (!is_crypt_) return;
  remain = len % 8;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
  // With len 20, the groups at 0 and 8 are encrypted and remain is 4. Groups do not depend on each
  // other, so a later call can start at the leftover bytes.
  for (size_t i = 0; i + 8 <= len; i += 8) TeaEncryptGroup(bytes + i, tea_key_);
}

void LogCrypt::EncryptAsync(const char* data, size_t len, AutoBuffer& out, size_t& remain) {
  const off_t start = out.Pos();
  remain = 0;
  if (len == 0) return;
  out.ReserveWrite(len, true);
  if (out.Length() < static_cast<size_t>(start) + len) return;  // No storage.

  char* dest = static_cast<char*>(out.Ptr(start));
  memcpy(dest, data, len);
  EncryptInPlace(dest, len, remain);
}
