// Boost errors as log records. The library builds Boost's headers with
// exceptions switched off, so Boost code compiled into the library calls
// boost::throw_exception (defined here) instead of throwing. That hook writes
// the record and then aborts: Boost declares it as never returning, and the
// code after its call sites is not meant to run.
//
// Errors thrown by Boost's own compiled libraries are real exceptions; the few
// units that call them catch and pass them to ReportBoostError, so the
// program goes on with a failure value.
#ifndef VANTREL_COMM_BOOST_EXCEPTION_H_
#define VANTREL_COMM_BOOST_EXCEPTION_H_

#include <exception>

// When level 5 is enabled, writes "boost exception:<what>" at level 5 with the
// tag "vantrel" to the default logger. Any thread.
void ReportBoostError(const std::exception& error);

#endif  // VANTREL_COMM_BOOST_EXCEPTION_H_
