#include "log/src/appender_append_guard.h"

#include <string.h>

#include <atomic>

#include "log/src/log_crypt.h"

namespace {

constexpr size_t kBeginHourOffset = 3;
constexpr size_t kEndHourOffset = 4;
constexpr size_t kLengthOffset = 5;
constexpr uint8_t kAppendMark = 0xFF;
constexpr uint8_t kDeflateKeyed = 7;  // the asynchronous magics with a key
constexpr uint8_t kZstdKeyed = 12;

// At the end of the memory: a tag, the length field before the append, the
// number of plain bytes and the bytes.
struct Stash {
  char tag[4];
  uint8_t length[4];
  uint8_t count;
  uint8_t bytes[7];
};
constexpr char kTag[4] = {'V', 'A', 'G', 'S'};
static_assert(sizeof(Stash) == 16, "the stash takes 16 bytes");

// Room the compressed line may take beyond the block, with a margin.
size_t LineRoom(size_t line_length) { return line_length + line_length / 8 + 1024; }

void Fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

// The header's length field (the region starts with a valid header).
uint32_t PayloadLength(const char* region) {
  return LogCrypt::GetLogLength(region, LogCrypt::HeaderLength());
}

}  // namespace

AppendGuard::AppendGuard(char* region, size_t region_size, size_t block_length,
                         size_t line_length) {
  if (region == nullptr || region_size < sizeof(Stash) + LogCrypt::HeaderLength()) return;
  const uint8_t magic = static_cast<uint8_t>(region[0]);
  if (magic != kDeflateKeyed && magic != kZstdKeyed) return;
  if (LogCrypt::GetLogLength(region, block_length) == 0) return;
  const uint32_t payload = PayloadLength(region);
  const uint8_t plain = static_cast<uint8_t>(payload % 8);
  if (plain == 0) return;
  if (block_length + LineRoom(line_length) + sizeof(Stash) > region_size) return;

  Stash* stash = reinterpret_cast<Stash*>(region + region_size - sizeof(Stash));
  memcpy(stash->length, region + kLengthOffset, sizeof(stash->length));
  stash->count = plain;
  memcpy(stash->bytes, region + LogCrypt::HeaderLength() + payload - plain, plain);
  Fence();
  memcpy(stash->tag, kTag, sizeof(kTag));
  Fence();
  end_hour_ = static_cast<uint8_t>(region[kEndHourOffset]);
  region[kEndHourOffset] = static_cast<char>(kAppendMark);
  Fence();
  region_ = region;
  region_size_ = region_size;
}

AppendGuard::~AppendGuard() {
  if (region_ == nullptr) return;
  Fence();
  region_[kEndHourOffset] = static_cast<char>(end_hour_);
  Fence();
  memset(region_ + region_size_ - sizeof(Stash), 0, sizeof(Stash));
}

bool RepairInterruptedAppend(char* region, size_t region_size) {
  if (region == nullptr || region_size < sizeof(Stash) + LogCrypt::HeaderLength()) return false;
  Stash* stash = reinterpret_cast<Stash*>(region + region_size - sizeof(Stash));
  const bool marked = LogCrypt::GetLogLength(region, region_size) != 0 &&
                      static_cast<uint8_t>(region[kEndHourOffset]) == kAppendMark &&
                      memcmp(stash->tag, kTag, sizeof(kTag)) == 0 && stash->count < 8;
  if (marked) {
    const uint32_t payload = PayloadLength(region);
    // The length had not grown: the plain bytes may have been encrypted
    // already. Once it grew, the append had finished writing.
    if (memcmp(stash->length, region + kLengthOffset, sizeof(stash->length)) == 0 &&
        payload >= stash->count &&
        LogCrypt::HeaderLength() + payload + sizeof(Stash) <= region_size) {
      memcpy(region + LogCrypt::HeaderLength() + payload - stash->count, stash->bytes,
             stash->count);
    }
    region[kEndHourOffset] = region[kBeginHourOffset];  // as in any open block
  }
  // A block that reached into the stash's bytes holds its own payload there
  // (no guard runs so near the end): only a stash behind the block is cleared.
  const uint32_t payload = LogCrypt::GetLogLength(region, region_size);
  const size_t block_end = LogCrypt::HeaderLength() + payload + LogCrypt::TailLength();
  if (payload == 0 || block_end + sizeof(Stash) <= region_size) memset(stash, 0, sizeof(Stash));
  return marked;
}
