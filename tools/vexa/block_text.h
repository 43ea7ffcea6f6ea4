// The text of one block while it decodes and until it is written: a view of
// the input for a plain block (never copied), or chunks of memory that a
// decompressor writes into straight, allocated as the text grows and never
// more than a cap in all. Running out of memory is reported, not thrown.
// The chunks are kept for the next block, so that most blocks allocate
// nothing; what a very long text took beyond a few MiB is given back.
#ifndef VANTREL_TOOLS_VEXA_BLOCK_TEXT_H_
#define VANTREL_TOOLS_VEXA_BLOCK_TEXT_H_

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

class BlockText {
 public:
  explicit BlockText(size_t cap) : cap_(cap) {}

  // Empties the text.
  void Clear();
  // The text becomes the size bytes at data, which must outlive its use.
  void SetView(const char* data, size_t size);

  // Writable room at the end of the text (a chunk text, not a view); false
  // when the text has reached the cap or no memory is left.
  bool Room(char** at, size_t* room);
  // The first n bytes of the last room given are text now.
  void Commit(size_t n);

  size_t size() const { return size_; }
  bool full() const { return size_ == cap_; }
  bool out_of_memory() const { return out_of_memory_; }

  // Calls piece(data, size) for each piece of the text, in order.
  template <typename Piece>
  void ForEachPiece(Piece&& piece) const {
    if (view_ != nullptr) {
      piece(view_, size_);
      return;
    }
    for (size_t i = 0; i < chunks_used_; ++i) piece(chunks_[i].data.get(), chunks_[i].used);
  }
  std::string ToString() const;

 private:
  struct Chunk {
    std::unique_ptr<char[]> data;
    size_t capacity = 0;
    size_t used = 0;
  };

  const size_t cap_;
  std::vector<Chunk> chunks_;
  size_t chunks_used_ = 0;  // Chunks holding text; the last one may have room left.
  const char* view_ = nullptr;
  size_t size_ = 0;
  bool out_of_memory_ = false;
};

#endif  // VANTREL_TOOLS_VEXA_BLOCK_TEXT_H_
