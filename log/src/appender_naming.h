// Ordering of a day's log file names: the greatest index first. A longer name
// comes first; names of equal length compare byte by byte (unsigned), the
// greater first. So "_10" comes before "_9", and any indexed name before the
// plain day name. Pure function, any thread.
#ifndef VANTREL_LOG_SRC_APPENDER_NAMING_H_
#define VANTREL_LOG_SRC_APPENDER_NAMING_H_

#include <string>

bool __CompareFileNames(const std::string& first, const std::string& second);

#endif  // VANTREL_LOG_SRC_APPENDER_NAMING_H_
