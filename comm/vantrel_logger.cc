/*
 * Gathers one record's text in message_ and hands it over in the destructor, first to the hook if
 * there is one, then to the assertion or the write function. The streaming, printf and placeholder
 * calls all feed that string, and mistakes in a call land in it too, through __AppendError. A
 * logger can also pour its text into another, which then reports it in its place.
 */
#include "comm/vantrel_logger.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include "comm/zet_vantrel_log.h"

using vantrel::comm::string_cast;

namespace {
constexpr size_t kReservedText = 512;
constexpr size_t kPrintfBuffer = 4096;
}  // namespace

VantrelLogger::VantrelLogger(VantrelLogLevel level, const char* tag, const char* file,
                             const char* func, int line, bool force_console, Hook hook)
    : is_assert_(false), assert_expr_(nullptr), hook_(hook) {
  memset(&info_, 0, sizeof(info_));
  info_.level = level;
  info_.tag = tag;
  info_.filename = file;
  info_.funcname = func;
  info_.line = line;
  // The ids are filled in by the write function, after the hook, so the hook still sees -1 in all
  // three.
  info_.pid = -1;
  info_.tid = -1;
  info_.maintid = -1;
  info_.force_console = force_console ? 1 : 0;
  message_.reserve(kReservedText);
}

VantrelLogger::~VantrelLogger() {
  // An assertion is reported even without text. A plain record without text ends here, before the
  // hook, which keeps a logger silent once its text has moved to another.
  if (!is_assert_ && message_.empty()) return;

  // The record carries the time it is written, not the time it was begun.
  gettimeofday(&info_.timestamp, nullptr);
  if (hook_ != nullptr && !hook_(info_, message_)) return;

  if (is_assert_) {
    zet_vantrel_Assert(&info_, assert_expr_, message_.c_str());
  } else {
    zet_vantrel_Write(&info_, message_.c_str());
  }
}

VantrelLogger& VantrelLogger::operator<<(const string_cast& _value) {
  if (_value.str() != nullptr) {
    message_.append(_value.str());
  } else {
    __AppendError(
        "VantrelLogger& VantrelLogger::operator<<(const vantrel::comm::string_cast& _value): "
        "_value.str() == NULL");
  }
  return *this;
}

VantrelLogger& VantrelLogger::operator>>(const string_cast& _value) {
  if (_value.str() != nullptr) {
    message_.insert(0, _value.str());
    return *this;
  }
  // The error text goes in front, like the value would have.
  std::string rest;
  // __AppendError adds only at the end, so the old text is set aside and put back behind the
  // error.
  rest.swap(message_);
  __AppendError(
      "VantrelLogger& VantrelLogger::operator>>(const vantrel::comm::string_cast& _value): "
      "_value.str() == NULL");
  message_.append(rest);
  return *this;
}

void VantrelLogger::operator<<(VantrelLogger& _other) { _other.__MoveTextTo(*this); }

void VantrelLogger::operator>>(VantrelLogger& _other) { __MoveTextTo(_other); }

void VantrelLogger::__MoveTextTo(VantrelLogger& _receiver) {
  // Moving a logger into itself would only clear its own text.
  if (&_receiver == this) return;

  // A giver at level 4 with an assertion turns a receiver at level 2 into a level 4 assertion. At
  // equal levels the receiver keeps its own state and gains only the text.
  if (static_cast<int>(_receiver.info_.level) < static_cast<int>(info_.level)) {
    _receiver.info_.level = info_.level;
    _receiver.is_assert_ = is_assert_;
    _receiver.assert_expr_ = assert_expr_;
  }
  is_assert_ = false;
  assert_expr_ = nullptr;
  _receiver.message_.append(message_);
  message_.clear();
}

VantrelLogger& VantrelLogger::VPrintf(const char* _format, va_list _list) {
  if (_format == nullptr) {
    __AppendError(
        "VantrelLogger& VantrelLogger::operator()(const char* _format, va_list _list): "
        "_format == NULL");
    return *this;
  }
  char text[kPrintfBuffer] = {0};
  // vsnprintf uses up the list it reads; the copy keeps the caller's list usable.
  va_list copy;
  va_copy(copy, _list);
  vsnprintf(text, sizeof(text), _format, copy);
  va_end(copy);
  message_.append(text);
  return *this;
}

VantrelLogger& VantrelLogger::operator()(const char* _format, ...) {
  if (_format == nullptr) {
    __AppendError("VantrelLogger& VantrelLogger::operator()(const char* _format, ...): _format == NULL");
    return *this;
  }
  va_list list;
  va_start(list, _format);
  VPrintf(_format, list);
  va_end(list);
  return *this;
}

void VantrelLogger::Assert(const char* _expression) {
  is_assert_ = true;
  assert_expr_ = _expression;
}

void VantrelLogger::DoTypeSafeFormat(const char* _format, const string_cast** _args) {
  if (_format == nullptr) {
    __AppendError("void VantrelLogger::DoTypeSafeFormat: _format == NULL");
    return;
  }

  int count = 0;
  for (const char* p = _format; *p != '\0';) {
    if (*p != '%') {
      message_.push_back(*p++);
      continue;
    }
    // Reading one ahead stays inside the string: *p is a percent sign, so p[1] is at worst the
    // terminator.
    const char next = p[1];
    if (next == '%') {
      message_.push_back('%');
      p += 2;
      continue;
    }
    if (next == '_' || (next >= '0' && next <= '9')) {
      p += 2;
      // "%_" takes its index from the placeholders seen so far, digits included: "%_ %0 %_" over
      // a, b, c gives "a a c".
      const int index = next == '_' ? count : next - '0';
      ++count;  // every placeholder counts, also a digit or a failed one
      // A digit stays below kMaxArgs, but a seventeenth placeholder written "%_" has index 16 and
      // must not read past the array.
      const string_cast* arg =
          (_args != nullptr && index < kMaxArgs) ? _args[index] : nullptr;
      const string_cast number(index);
      if (arg == nullptr) {
        __AppendError(std::string("void VantrelLogger::DoTypeSafeFormat: _args[") + number.str() +
                      "] == NULL");
      } else if (arg->str() == nullptr) {
        __AppendError(std::string("void VantrelLogger::DoTypeSafeFormat: _args[") + number.str() +
                      "]->str() == NULL");
      } else {
        message_.append(arg->str());
      }
      continue;
    }
    // Only the percent sign is taken: the character after it is read again.
    std::string what("void VantrelLogger::DoTypeSafeFormat: %");
    // "%d" gives an error ending in "%d not fit mode" and then a plain "d"; a percent sign at the
    // very end is reported alone.
    if (next != '\0') what.push_back(next);
    __AppendError(what + " not fit mode");
    ++p;
  }
}

void VantrelLogger::__AppendError(const std::string& _what) {
  info_.level = kLevelFatal;
  message_.append("{!!! ").append(_what).append(" !!!}");
}
