/*
 * Builds a text in chunks through pairs of calls: Room hands out the free end of the last chunk,
 * then Commit counts the bytes written there. Clear and SetView start a new text, and chunks from
 * the previous one are reused in their old order.
 */
#include "tools/vexa/block_text.h"

#include <algorithm>
#include <new>

namespace {

constexpr size_t kFirstChunk = 256 * 1024;
constexpr size_t kLargestChunk = 8 * 1024 * 1024;
constexpr size_t kKeptBytes = 8 * 1024 * 1024;

}  // namespace

void BlockText::Clear() {
  // The chunk that crosses the limit stays too: 256 KiB up to 4 MiB sum to 7.75 MiB, so the first
  // 8 MiB chunk is also kept.
  size_t kept = 0, keep = 0;
  while (keep < chunks_.size() && kept < kKeptBytes) kept += chunks_[keep++].capacity;
  chunks_.resize(keep);
  for (Chunk& chunk : chunks_) chunk.used = 0;
  chunks_used_ = 0;
  view_ = nullptr;
  size_ = 0;
  out_of_memory_ = false;
}

void BlockText::SetView(const char* data, size_t size) {
  Clear();
  view_ = data;
  size_ = size;
}

bool BlockText::Room(char** at, size_t* room) {
  if (size_ >= cap_ || out_of_memory_) return false;
  if (chunks_used_ == 0 || chunks_[chunks_used_ - 1].used == chunks_[chunks_used_ - 1].capacity) {
    if (chunks_used_ == chunks_.size()) {
      // Sizes double from 256 KiB until they reach 8 MiB, then stay there.
      const size_t capacity =
          chunks_.empty() ? kFirstChunk : std::min(kLargestChunk, 2 * chunks_.back().capacity);
      Chunk chunk;
      chunk.data.reset(new (std::nothrow) char[capacity]);
      if (chunk.data == nullptr) {
        out_of_memory_ = true;
        return false;
      }
      chunk.capacity = capacity;
      try {
        chunks_.push_back(std::move(chunk));
      } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
        return false;
      }
    }
    ++chunks_used_;
  }
  Chunk& last = chunks_[chunks_used_ - 1];
  *at = last.data.get() + last.used;
  *room = std::min(last.capacity - last.used, cap_ - size_);
  return true;
}

// Needs a successful Room call first, and n no larger than its room.
void BlockText::Commit(size_t n) {
  chunks_[chunks_used_ - 1].used += n;
  size_ += n;
}

std::string BlockText::ToString() const {
  std::string text;
  text.reserve(size_);
  ForEachPiece([&text](const char* data, size_t size) { text.append(data, size); });
  return text;
}
