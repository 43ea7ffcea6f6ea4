// secp256k1 key pairs and ECDH through OpenSSL: the server's side of the key
// agreement, independent of the library's own implementation. The reader
// recomputes each block's key from the client public key in its header;
// tests use it to check what the library agrees and encrypts.
// Keys are big-endian: 32-byte private keys, 64-byte public keys (x then y).
#ifndef VANTREL_TOOLS_VEXA_OPENSSL_ECDH_H_
#define VANTREL_TOOLS_VEXA_OPENSSL_ECDH_H_

#include <stdint.h>

#include <string>
#include <vector>

struct Secp256k1KeyPair {
  std::vector<uint8_t> private_key;  // 32 bytes
  std::vector<uint8_t> public_key;   // 64 bytes
  // The public key as the 128 hex digits the settings carry.
  std::string PublicHex() const;
};

// A fresh random key pair.
Secp256k1KeyPair OpenSslKeyPair();
// The public key of a private key; empty for 0 or a key not below n.
std::vector<uint8_t> OpenSslPublicKey(const std::vector<uint8_t>& private_key);
// x(d * Q) as 32 bytes; false when Q is not a point of the curve or the
// product is the point at infinity.
bool OpenSslSharedX(const std::vector<uint8_t>& private_key, const uint8_t* peer_public_key,
                    std::vector<uint8_t>* secret);

// The server's side of many agreements under one private key: the curve and
// the key are set up once, each agreement then costs one point product. Not
// for use by two threads at once.
class Secp256k1Agreement {
 public:
  explicit Secp256k1Agreement(const std::vector<uint8_t>& private_key);
  ~Secp256k1Agreement();
  Secp256k1Agreement(const Secp256k1Agreement&) = delete;
  Secp256k1Agreement& operator=(const Secp256k1Agreement&) = delete;

  // As OpenSslSharedX, into 32 bytes.
  bool SharedX(const uint8_t* peer_public_key, uint8_t secret[32]);

 private:
  struct Curve;
  Curve* curve_;
};

#endif  // VANTREL_TOOLS_VEXA_OPENSSL_ECDH_H_
