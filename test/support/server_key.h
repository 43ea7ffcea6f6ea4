// The server key pair of the tests: made once per test process with OpenSSL,
// as a server would make it, so that encrypted blocks the tests write can be
// decoded again with its private key.
#ifndef VANTREL_TEST_SUPPORT_SERVER_KEY_H_
#define VANTREL_TEST_SUPPORT_SERVER_KEY_H_

#include "tools/vexa/openssl_ecdh.h"

namespace vantrel_test {

const Secp256k1KeyPair& ServerKey();

}  // namespace vantrel_test

#endif  // VANTREL_TEST_SUPPORT_SERVER_KEY_H_
