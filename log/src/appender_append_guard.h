// AppendGuard keeps the open block in the mapped memory decodable while one
// encrypted line is appended to it. An append encrypts, in place, the plain
// bytes that ended the previous append (the payload's last length mod 8
// bytes, which wait to complete a group) before the header's length grows
// to cover the new bytes; a kill between the two would leave ciphertext
// where the length says plain bytes end the payload, and the whole block
// could not be decoded. For the span of the append the guard keeps those
// bytes and the length in a stash at the end of the memory and marks the
// header (end hour 0xFF, which no closed block carries); it clears both when
// it goes. RepairInterruptedAppend, run over the memory before the takeover
// at the next open, puts the plain bytes back when the length had not grown.
//
// Nothing changes for a block without encryption, without such plain bytes,
// or so near the end of the memory that the line could reach the stash.
// Under the appender's buffer mutex; the memory is the block buffer's region.
#ifndef VANTREL_LOG_SRC_APPENDER_APPEND_GUARD_H_
#define VANTREL_LOG_SRC_APPENDER_APPEND_GUARD_H_

#include <stddef.h>
#include <stdint.h>

class AppendGuard {
 public:
  // block_length: the open block's bytes (header included), line_length:
  // the bytes about to be appended before compression.
  AppendGuard(char* region, size_t region_size, size_t block_length, size_t line_length);
  ~AppendGuard();
  AppendGuard(const AppendGuard&) = delete;
  AppendGuard& operator=(const AppendGuard&) = delete;

 private:
  char* region_ = nullptr;  // null when the append needs no guard
  size_t region_size_ = 0;
  uint8_t end_hour_ = 0;
};

// Repairs a block whose encrypted append was cut short; true when the
// memory held a guard's mark. The stash is cleared unless the block itself
// reaches into its bytes.
bool RepairInterruptedAppend(char* region, size_t region_size);

#endif  // VANTREL_LOG_SRC_APPENDER_APPEND_GUARD_H_
