/*
 * The function-local static makes the pair on first use, thread-safely.
 */
#include "support/server_key.h"

namespace vantrel_test {

const Secp256k1KeyPair& ServerKey() {
  static const Secp256k1KeyPair key = OpenSslKeyPair();
  return key;
}

}  // namespace vantrel_test
