// ECDH key pairs and shared secrets on an EccCurve (cofactor 1, as SEC 1).
//
// Byte strings are big-endian: a private key is byte_count bytes (the scalar
// d), a public key is 2 * byte_count bytes (x then y, no format byte), a
// shared secret is the byte_count bytes of x(d * Q). Random bytes come from
// sg_rng, which reads the system's random device. Re-entrant, no heap.
#ifndef VANTREL_LOG_SRC_ECC_KEYS_H_
#define VANTREL_LOG_SRC_ECC_KEYS_H_

#include <stdint.h>

#include "log/src/ecc_curve.h"

// Fills `size` bytes at dest; 1 on success, 0 on failure.
typedef int (*EccRandomFunction)(uint8_t* dest, uint32_t size);

// The random source of every key operation; DefaultRandom.
extern EccRandomFunction sg_rng;

// Reads "/dev/urandom" (else "/dev/random"), opened anew for every call.
int DefaultRandom(uint8_t* dest, uint32_t size);

// out = a random v with 0 < v < top, over `count` limbs; 0 when the source
// fails or 64 draws are all out of range.
int RandomBelow(uint64_t* out, const uint64_t* top, int count);

// Gives d + n or d + 2n, whichever has bit 256 set, in k0 or k1 (k0 may be d),
// and returns the one chosen, so that every ladder runs over 257 bits.
uint64_t* LengthenScalar(uint64_t* k0, uint64_t* k1, const uint64_t* d, const EccCurve* curve);

// 1 and a fresh key pair; 0 (outputs untouched) when the random source fails
// or 64 attempts give no usable key.
int MakeKeyPair(uint8_t* public_key, uint8_t* private_key, const EccCurve* curve);

// 1 and the shared secret of our private key and the peer's public key.
// 0 when the peer key is not a point of the curve (coordinates below p,
// y^2 = x^3 + b), when the product is the point at infinity (the secret then
// holds zeros in both cases), or when the random source fails (secret untouched).
int SharedSecret(const uint8_t* peer_public_key, const uint8_t* private_key, uint8_t* secret,
                 const EccCurve* curve);

#endif  // VANTREL_LOG_SRC_ECC_KEYS_H_
