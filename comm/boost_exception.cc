/*
 * Turns a Boost error into one log record. Both throw_exception overloads end in abort after
 * passing through ReportBoostError, the source_location one by delegating to the other.
 */
#include "comm/boost_exception.h"

#include <stdlib.h>

#include <boost/throw_exception.hpp>

#include "comm/vantrel_logger.h"
#include "comm/zet_vantrel_log.h"

void ReportBoostError(const std::exception& error) {
  if (!zet_vantrel_IsEnabledFor(kLevelFatal)) return;
  VantrelLogger logger(kLevelFatal, "vantrel", "comm/boost_exception", "throw_exception", 27,
                       false, nullptr);
  const vantrel::comm::string_cast what(error.what());
  // The unused slots stay null; what must outlive the format call, which gets only its address.
  const vantrel::comm::string_cast* args[VantrelLogger::kMaxArgs] = {&what};
  logger.DoTypeSafeFormat("boost exception:%_", args);
}

namespace boost {

void throw_exception(const std::exception& e) {
  ReportBoostError(e);
  abort();
}

void throw_exception(const std::exception& e, const boost::source_location&) {
  throw_exception(e);
}

}  // namespace boost
