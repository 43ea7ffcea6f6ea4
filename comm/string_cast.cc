#include "comm/string_cast.h"

#include <charconv>
#include <cstdint>
#include <utility>

namespace vantrel {
namespace comm {

namespace {
// Centred on '0': a negative remainder picks from the left half, so no value is
// ever negated and the most negative one converts like any other.
constexpr char kDigits[] = "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kZero = 35;

// Writes value into [first, last - 1) and ends it with a zero; false when it
// does not fit (the buffer is sized so that it always does).
template <typename... Args>
bool ToChars(char* first, char* last, Args... args) {
  const std::to_chars_result result = std::to_chars(first, last - 1, args...);
  if (result.ec != std::errc()) return false;
  *result.ptr = '\0';
  return true;
}
}  // namespace

string_cast::string_cast(std::string&& value) : owned_(std::move(value)) {
  str_ = owned_.c_str();
}

string_cast::string_cast(std::string_view value) : owned_(value) { str_ = owned_.c_str(); }

string_cast::string_cast(char value) : str_(digits_) {
  digits_[0] = value;
  digits_[1] = '\0';
}

string_cast::string_cast(long long value) : str_(digits_) {
  char* p = digits_;
  long long rest = value;
  do {
    const long long before = rest;
    rest /= 10;
    *p++ = kDigits[kZero + static_cast<int>(before - rest * 10)];
  } while (rest != 0);
  if (value < 0) *p++ = '-';
  *p = '\0';

  for (char *lo = digits_, *hi = p - 1; lo < hi; ++lo, --hi) {
    const char c = *lo;
    *lo = *hi;
    *hi = c;
  }
}

string_cast::string_cast(unsigned long long value) : str_(digits_) {
  ToChars(digits_, digits_ + sizeof(digits_), value);
}

string_cast::string_cast(float value) : str_(digits_) {
  if (!ToChars(digits_, digits_ + sizeof(digits_), value)) str_ = nullptr;
}

string_cast::string_cast(double value) : str_(digits_) {
  if (!ToChars(digits_, digits_ + sizeof(digits_), value)) str_ = nullptr;
}

string_cast::string_cast(long double value) : str_(digits_) {
  if (!ToChars(digits_, digits_ + sizeof(digits_), value)) str_ = nullptr;
}

string_cast::string_cast(const void* value) : str_(digits_) {
  digits_[0] = '0';
  digits_[1] = 'x';
  ToChars(digits_ + 2, digits_ + sizeof(digits_), reinterpret_cast<uintptr_t>(value), 16);
}

}  // namespace comm
}  // namespace vantrel
