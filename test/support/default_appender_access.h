// Test seam: the default appender while it is open, else null. Defined beside
// the default appender's state in log/src/default_appender.cc and not
// exported, so only programs linked with the library's objects reach it.
#ifndef VANTREL_TEST_SUPPORT_DEFAULT_APPENDER_ACCESS_H_
#define VANTREL_TEST_SUPPORT_DEFAULT_APPENDER_ACCESS_H_

class VantrelLoggerAppender;

VantrelLoggerAppender* DefaultAppenderForTest();

#endif  // VANTREL_TEST_SUPPORT_DEFAULT_APPENDER_ACCESS_H_
