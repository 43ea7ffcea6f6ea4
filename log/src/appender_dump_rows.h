// One row of a memory dump: for each byte its two lower-case hex digits and a
// space, a line feed; then for each byte the character itself when it is
// printable and not a space (0x21 to 0x7e), else a space, followed by two
// spaces, and a line feed. A row of n bytes is 6 * n + 2 characters.
#ifndef VANTREL_LOG_SRC_APPENDER_DUMP_ROWS_H_
#define VANTREL_LOG_SRC_APPENDER_DUMP_ROWS_H_

#include <stddef.h>

#include <string>

void AppendDumpRow(std::string& text, const unsigned char* bytes, size_t count);

#endif  // VANTREL_LOG_SRC_APPENDER_DUMP_ROWS_H_
