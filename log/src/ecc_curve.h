// The elliptic curve used for key agreement, and the 256-bit numbers beneath it.
//
// A number is four unsigned 64-bit limbs, least significant first; a point is
// eight limbs, x then y, and the point at infinity is all eight limbs zero.
// EccCurve describes one short-Weierstrass curve with a = 0; there is one
// constant instance, for secp256k1. Everything here is re-entrant: no heap,
// no lock, no state outside the caller's stack.
#ifndef VANTREL_LOG_SRC_ECC_CURVE_H_
#define VANTREL_LOG_SRC_ECC_CURVE_H_

#include <stdint.h>

enum { kEccLimbs = 4, kEccBytes = 32 };

struct EccCurve {
  int8_t limb_count;
  int8_t byte_count;
  int16_t order_bits;
  uint64_t p[kEccLimbs];
  uint64_t n[kEccLimbs];
  uint64_t G[2 * kEccLimbs];
  uint64_t b[kEccLimbs];
  // Doubles the Jacobian point (X, Y, Z) in place.
  void (*double_point)(uint64_t* X, uint64_t* Y, uint64_t* Z, const EccCurve* curve);
  // a = sqrt(a) mod p, when a root exists.
  void (*square_root)(uint64_t* a, const EccCurve* curve);
  // result = x^3 + a*x + b mod p.
  void (*curve_rhs)(uint64_t* result, const uint64_t* x, const EccCurve* curve);
  // result = product mod p; product (eight limbs) is used as scratch.
  void (*reduce_product)(uint64_t* result, uint64_t* product);
};

const EccCurve* Secp256k1Curve();

#endif  // VANTREL_LOG_SRC_ECC_CURVE_H_
