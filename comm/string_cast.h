// vantrel::comm::string_cast: the text of one value for VantrelLogger.
//   texts (const char*, std::string, std::string_view): the characters; a
//     null const char* (or nullptr) gives a null str();
//   integers of every width, signed or unsigned (signed char and unsigned
//     char included, and unscoped enums): decimal digits;
//   float, double, long double: the shortest text that reads back the same
//     value (12.5 gives "12.5", 0.1 gives "0.1");
//   bool: "true" or "false"; char: the character itself;
//   other pointers: "0x" and lowercase hex digits ("0x0" for null).
// A string_cast lives on the caller's stack for the duration of one call and
// is not copied: str() may point into the object, or into the std::string it
// was given (an lvalue string must outlive it; a temporary one is moved in).
#ifndef VANTREL_COMM_STRING_CAST_H_
#define VANTREL_COMM_STRING_CAST_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "comm/export.h"

namespace vantrel {
namespace comm {

class VANTREL_EXPORT string_cast {
 public:
  string_cast(const char* value) : str_(value) {}
  string_cast(std::nullptr_t) : str_(nullptr) {}
  string_cast(const std::string& value) : str_(value.c_str()) {}
  string_cast(std::string&& value);
  string_cast(std::string_view value);

  string_cast(char value);
  string_cast(bool value) : str_(value ? "true" : "false") {}

  string_cast(int value) : string_cast(static_cast<long long>(value)) {}
  string_cast(long value) : string_cast(static_cast<long long>(value)) {}
  string_cast(long long value);
  string_cast(unsigned value) : string_cast(static_cast<unsigned long long>(value)) {}
  string_cast(unsigned long value) : string_cast(static_cast<unsigned long long>(value)) {}
  string_cast(unsigned long long value);

  string_cast(float value);
  string_cast(double value);
  string_cast(long double value);

  string_cast(const void* value);

  string_cast(const string_cast&) = delete;
  string_cast& operator=(const string_cast&) = delete;

  // The value's text, or null when it has none.
  const char* str() const { return str_; }

 private:
  const char* str_;
  // The text of a number or a character. 48 bytes hold the longest: a
  // shortest-form quad long double ("-", 36 digits, ".", "e-4966").
  char digits_[48];
  std::string owned_;  // a moved-in string, or the copy of a view
};

}  // namespace comm
}  // namespace vantrel

#endif  // VANTREL_COMM_STRING_CAST_H_
