// VantrelLogger: a stack object that collects the text of one record and
// writes it to the default logger (zet_vantrel_Write, or zet_vantrel_Assert for
// an assertion) when it goes out of scope. It never asks the level: callers
// test zet_vantrel_IsEnabledFor before building one.
//
// Errors made while building the text (a null value, a null format, a missing
// placeholder argument, an unknown placeholder) never stop the program: they
// are written into the text between "{!!! " and " !!!}" and raise the record's
// level to 5. A logger belongs to the thread that built it.
#ifndef VANTREL_COMM_VANTREL_LOGGER_H_
#define VANTREL_COMM_VANTREL_LOGGER_H_

#include <stdarg.h>

#include <string>

#include "comm/export.h"
#include "comm/string_cast.h"
#include "comm/vantrel_types.h"

class VANTREL_EXPORT VantrelLogger {
 public:
  // Last look at a finished record; it may change both, false drops the record.
  typedef bool (*Hook)(VantrelLoggerInfo_t& info, std::string& text);

  // Entries of the placeholder argument array: the values given, then nulls.
  static const int kMaxArgs = 16;

  VantrelLogger(VantrelLogLevel level, const char* tag, const char* file, const char* func,
                int line, bool force_console, Hook hook);
  ~VantrelLogger();
  VantrelLogger(const VantrelLogger&) = delete;
  VantrelLogger& operator=(const VantrelLogger&) = delete;

  // Appends / puts in front the value's text.
  VantrelLogger& operator<<(const vantrel::comm::string_cast& _value);
  VantrelLogger& operator>>(const vantrel::comm::string_cast& _value);

  // Moves the other logger's text to the end of this one's (a << b), or this
  // logger's text to the end of the other's (b >> a). The receiver takes the
  // giver's level and assertion state when the giver's level is higher; the
  // giver is left without text and without assertion.
  void operator<<(VantrelLogger& _other);
  void operator>>(VantrelLogger& _other);

  // Appends the printf expansion, at most 4095 characters per call.
  VantrelLogger& VPrintf(const char* _format, va_list _list);
  VantrelLogger& operator()(const char* _format, ...) __attribute__((format(printf, 2, 3)));

  // Makes the record an assertion report; the expression must outlive the logger.
  void Assert(const char* _expression);

  // Appends the expansion of "%_" (next argument), "%0".."%9" (that argument)
  // and "%%". _args holds kMaxArgs entries, null after the last value.
  void DoTypeSafeFormat(const char* _format, const vantrel::comm::string_cast** _args);

 private:
  void __MoveTextTo(VantrelLogger& _receiver);
  // Sets level 5 and adds an error text framed by "{!!! " and " !!!}".
  void __AppendError(const std::string& _what);

  VantrelLoggerInfo_t info_;
  std::string message_;
  bool is_assert_;
  const char* assert_expr_;
  Hook hook_;
};

#endif  // VANTREL_COMM_VANTREL_LOGGER_H_
