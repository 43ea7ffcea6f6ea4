// LogCrypt writes and reads the block layout of log files and of the cache
// buffer, and encrypts block payloads.
//
// A block is a 73-byte header, a payload and a 1-byte tail:
//   0 magic (6..13) | 1 sequence (u16 LE) | 3 begin hour | 4 end hour |
//   5 payload length (u32 LE) | 9 client public key (64 bytes, x then y, BE) |
//   73 payload | 73 + length tail
// Given a server public key text of 128 hex digits, the constructor makes a
// fresh secp256k1 key pair and agrees a TEA key with the server by ECDH; any
// other text, or a failed agreement, leaves encryption off. KeyProblem says
// why a key text that was given could not be used; LogCrypt reports nothing.
//
// No lock: the owning block buffer calls it under its appender's buffer
// mutex. The block sequence counter is shared by every buffer in the process.
#ifndef VANTREL_LOG_SRC_LOG_CRYPT_H_
#define VANTREL_LOG_SRC_LOG_CRYPT_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>

class AutoBuffer;

// Sequence number of the last compressed asynchronous block (0 before the
// first); advances 1, 2, ..., 65535, 1, ...
extern std::atomic<uint16_t> sg_block_seq;

class LogCrypt {
 public:
  explicit LogCrypt(const char* pubkey);
  virtual ~LogCrypt() {}
  LogCrypt(const LogCrypt&) = delete;
  LogCrypt& operator=(const LogCrypt&) = delete;

  bool IsCrypt() const { return is_crypt_; }
  // Why the key text given (not null, not empty) gave no encryption, as a
  // few words; null when it was agreed or when no key text was given.
  const char* KeyProblem() const { return key_problem_; }
  static uint32_t HeaderLength() { return 73; }
  static uint32_t TailLength() { return 1; }

  // A fresh header at data: the magic, the next sequence number when
  // take_seq (else 0), the local hour as begin and end hour, length 0 and
  // this writer's public key.
  void WriteHeader(char* data, bool take_seq, uint8_t magic);
  void WriteTail(char* data, uint8_t tail);
  static void SetEndHour(char* data);

  // A header is valid when len >= 73 and its magic lies in 6..13.
  bool ReadHeader(const char* data, size_t len, uint32_t& log_len) const;
  // The length field of a valid header, else 0.
  static uint32_t GetLogLength(const char* data, size_t len);
  // Length field += len; a header without a valid magic counts from 0.
  static void AddLogLength(char* data, uint32_t len);

  // Writes one finished plain block of the data at out's position, counted as
  // data (len + 74 bytes); writes nothing when the length field cannot hold len.
  void WrapSyncRecord(const void* data, size_t len, AutoBuffer& out, uint8_t magic, uint8_t tail);
  // Encrypts each whole 8-byte group of data in place when a key was agreed;
  // remain = the plain bytes left at the end. Without a key nothing is
  // touched and remain = 0. Never allocates and cannot fail.
  void EncryptInPlace(char* data, size_t len, size_t& remain) const;
  // EncryptInPlace over a copy of the data in out (at its position, counted
  // as data); out stays short when it cannot grow.
  void EncryptAsync(const char* data, size_t len, AutoBuffer& out, size_t& remain);

 private:
  uint32_t tea_key_[4];
  uint8_t client_pubkey_[64];
  bool is_crypt_;
  const char* key_problem_;
};

#endif  // VANTREL_LOG_SRC_LOG_CRYPT_H_
