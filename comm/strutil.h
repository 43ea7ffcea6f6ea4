// Byte-for-byte, case-sensitive tests on file names and other texts. An empty
// prefix or suffix matches every text. Pure functions, any thread.
#ifndef VANTREL_COMM_STRUTIL_H_
#define VANTREL_COMM_STRUTIL_H_

#include <string>

bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);

#endif  // VANTREL_COMM_STRUTIL_H_
