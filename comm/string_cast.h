// vantrel::comm::string_cast: the text of one value for VantrelLogger. A text
// value is used as it is (a null text gives a null str()); a signed integer is
// converted into decimal digits held inside the object. A string_cast lives on
// the caller's stack for the duration of one call and is not copied, since
// str() may point into the object itself.
#ifndef VANTREL_COMM_STRING_CAST_H_
#define VANTREL_COMM_STRING_CAST_H_

#include "comm/export.h"

namespace vantrel {
namespace comm {

class VANTREL_EXPORT string_cast {
 public:
  string_cast(const char* value) : str_(value) {}
  string_cast(int value) : string_cast(static_cast<long long>(value)) {}
  string_cast(long value) : string_cast(static_cast<long long>(value)) {}
  string_cast(long long value);

  string_cast(const string_cast&) = delete;
  string_cast& operator=(const string_cast&) = delete;

  // The value's text, or null when it has none.
  const char* str() const { return str_; }

 private:
  const char* str_;
  char digits_[24];  // sign, up to 19 digits of a 64-bit value, terminator
};

}  // namespace comm
}  // namespace vantrel

#endif  // VANTREL_COMM_STRING_CAST_H_
