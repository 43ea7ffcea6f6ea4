// A program built against an installed libvantrel: it logs the text given in
// the synchronous mode (plain blocks, so the file shows the text as it is)
// into the directory given, then closes.
#include "comm/vantrel_logger.h"
#include "comm/zet_vantrel_log.h"
#include "log/src/default_appender.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  VantrelLogConfig config;
  config.mode = kAppenderSync;
  config.logdir = argv[1];
  config.nameprefix = "consumer";
  __zet_vantrel_SetLevel_impl(kLevelInfo);
  zet_vantrel_appender_open(config);
  if (!zet_vantrel_IsEnabledFor(kLevelInfo)) return 3;
  VantrelLogger(kLevelInfo, "consumer", __FILE__, __func__, __LINE__, false, nullptr) << argv[2];
  zet_vantrel_appender_close();
  return 0;
}
