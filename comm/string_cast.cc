#include "comm/string_cast.h"

namespace vantrel {
namespace comm {

namespace {
// Centred on '0': a negative remainder picks from the left half, so no value is
// ever negated and the most negative one converts like any other.
constexpr char kDigits[] = "ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kZero = 35;
}  // namespace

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

}  // namespace comm
}  // namespace vantrel
