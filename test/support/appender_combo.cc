/*
 * Turns a combination into appender settings and the key that reads the result back; both take
 * their half of the key pair from ServerKey(), so they must stay in step.
 */
#include "support/appender_combo.h"

#include "support/server_key.h"

namespace vantrel_test {

VantrelLogConfig ComboConfig(const AppenderLogDirs& dirs, const Combo& combo,
                             VantrelAppenderMode mode) {
  VantrelLogConfig config = dirs.Config(mode);
  config.compressmode = combo.compressmode;
  if (combo.keyed) config.pubkey = ServerKey().PublicHex();
  return config;
}

std::vector<uint8_t> DecodeKey(const Combo& combo) {
  return combo.keyed ? ServerKey().private_key : std::vector<uint8_t>();
}

}  // namespace vantrel_test
