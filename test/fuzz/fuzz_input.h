// FuzzInput: reads typed values off the front of a fuzzer's byte string so a
// target can build structured arguments (records, sizes, texts) from it.
// Once the bytes run out every read yields zero or an empty text, so any
// input, however short, drives a full call.
#ifndef VANTREL_TEST_FUZZ_FUZZ_INPUT_H_
#define VANTREL_TEST_FUZZ_FUZZ_INPUT_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <type_traits>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  T Integral() {
    static_assert(std::is_integral<T>::value, "integers only");
    T value{};
    size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
    memcpy(&value, data_, n);
    Skip(n);
    return value;
  }

  bool Bool() { return (Integral<uint8_t>() & 1) != 0; }

  // A value in [lo, hi].
  size_t Range(size_t lo, size_t hi) {
    size_t span = hi - lo;
    if (span == 0) return lo;
    uint64_t raw = Integral<uint64_t>();
    return span == SIZE_MAX ? static_cast<size_t>(raw) : lo + static_cast<size_t>(raw % (span + 1));
  }

  // A text of up to max_len bytes, its length read first; may hold NULs.
  std::string Text(size_t max_len) {
    size_t n = Range(0, max_len);
    if (n > size_) n = size_;
    std::string text(reinterpret_cast<const char*>(data_), n);
    Skip(n);
    return text;
  }

  // Everything not read yet.
  std::string Rest() {
    std::string text(reinterpret_cast<const char*>(data_), size_);
    Skip(size_);
    return text;
  }

  size_t Remaining() const { return size_; }

 private:
  void Skip(size_t n) {
    data_ += n;
    size_ -= n;
  }

  const uint8_t* data_;
  size_t size_;
};

#endif  // VANTREL_TEST_FUZZ_FUZZ_INPUT_H_
