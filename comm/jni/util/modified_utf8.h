// Bounded text cuts that never split a character: UTF-16 units encoded as
// the runtime's modified UTF-8 (U+0000 as two bytes, each surrogate of a pair
// as three), and the trimming of a byte text cut short by a formatter.
// Pure functions, safe from any thread.
#ifndef VANTREL_COMM_JNI_UTIL_MODIFIED_UTF8_H_
#define VANTREL_COMM_JNI_UTIL_MODIFIED_UTF8_H_

#include <stddef.h>
#include <stdint.h>

// Encodes the longest prefix of units[0, count) that has at most max_units
// units and at most max_bytes bytes into out; writes no terminating zero and
// returns the number of bytes written. A high surrogate followed by a low one
// is one character: both fit or neither does. Pass one unit beyond max_units
// when there is one, so that a pair at the cut is seen.
size_t EncodeModifiedUtf8Prefix(const uint16_t* units, size_t count, size_t max_units, char* out,
                                size_t max_bytes);

// The length of text[0, len) without a trailing multi-byte sequence that
// was cut before its end.
size_t TrimIncompleteUtf8Tail(const char* text, size_t len);

#endif  // VANTREL_COMM_JNI_UTIL_MODIFIED_UTF8_H_
