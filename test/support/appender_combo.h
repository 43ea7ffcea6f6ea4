// A compressor with or without the tests' server key: the combinations that
// appender tests run through, the settings for one over a fixture's
// directories, and the key that decodes what it wrote.
#ifndef VANTREL_TEST_SUPPORT_APPENDER_COMBO_H_
#define VANTREL_TEST_SUPPORT_APPENDER_COMBO_H_

#include <stdint.h>

#include <vector>

#include "log/src/vantrel_log_config.h"
#include "support/appender_log_dirs.h"

namespace vantrel_test {

struct Combo {
  const char* name;  // names the test case
  int compressmode;
  bool keyed;
};

// dirs.Config(mode) with the combination's compressor and, when keyed, the
// server key's public text.
VantrelLogConfig ComboConfig(const AppenderLogDirs& dirs, const Combo& combo,
                             VantrelAppenderMode mode);

// The private key that decodes the combination's files; empty without a key.
std::vector<uint8_t> DecodeKey(const Combo& combo);

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_APPENDER_COMBO_H_
