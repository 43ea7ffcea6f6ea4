/*
 * Makes key pairs and derives shared secrets by running scalars through PointMultiply. Random
 * scalars and the secret's starting Z both come from RandomBelow, which draws through the
 * replaceable sg_rng pointer. Scalars pass through LengthenScalar first, so the ladder can take
 * its top bit as 1. A peer's point is checked against the curve before the private scalar meets
 * it.
 */
#include "log/src/ecc_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "log/src/ecc_field.h"
#include "log/src/ecc_point.h"

EccRandomFunction sg_rng = DefaultRandom;

namespace {

constexpr int kMaxRandomDraws = 64;
constexpr int kMaxKeyAttempts = 64;

int OpenRandomDevice() {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) fd = open("/dev/random", O_RDONLY | O_CLOEXEC);
  return fd;
}

// SEC 1 partial public-key validation: both coordinates below p and the
// point on the curve. The point at infinity (all zero) fails it.
bool IsCurvePoint(const uint64_t* point, const EccCurve* curve) {
  const uint64_t* x = point;
  const uint64_t* y = point + kEccLimbs;
  // Must come first: the modular functions below require inputs already under p.
  if (LimbCompare(x, curve->p, kEccLimbs) >= 0 || LimbCompare(y, curve->p, kEccLimbs) >= 0) {
    return false;
  }
  uint64_t lhs[kEccLimbs], rhs[kEccLimbs];
  ModSquareFast(lhs, y, curve);
  curve->curve_rhs(rhs, x, curve);
  return LimbCompare(lhs, rhs, kEccLimbs) == 0;
}

}  // namespace

int DefaultRandom(uint8_t* dest, uint32_t size) {
  int fd = OpenRandomDevice();
  if (fd < 0) return 0;
  uint32_t got = 0;
  // read may deliver fewer bytes than asked, so it resumes at the first unfilled byte.
  while (got < size) {
    ssize_t n = read(fd, dest + got, size - got);
    if (n <= 0) {
      close(fd);
      return 0;
    }
    got += static_cast<uint32_t>(n);
  }
  close(fd);
  return 1;
}

int RandomBelow(uint64_t* out, const uint64_t* top, int count) {
  int top_bits = LimbBitLength(top, count);
  int spare_bits = count * 64 - top_bits;  // Bits of the top limb above top's length.
  for (int draw = 0; draw < kMaxRandomDraws; ++draw) {
    if (!sg_rng(reinterpret_cast<uint8_t*>(out), static_cast<uint32_t>(count * 8))) return 0;
    // Masking to top's bit length keeps rejections rare: for a one-limb top of 5, draws become 0
    // to 7, and 0, 5, 6 and 7 are redrawn. The highest limb of top must be nonzero, as a shift by
    // 64 is undefined.
    if (spare_bits > 0) out[count - 1] &= ~uint64_t{0} >> spare_bits;
    if (!LimbIsZero(out, count) && LimbCompare(out, top, count) < 0) return 1;
  }
  return 0;
}

uint64_t* LengthenScalar(uint64_t* k0, uint64_t* k1, const uint64_t* d, const EccCurve* curve) {
  uint64_t carry = LimbAdd(k0, d, curve->n, kEccLimbs);
  LimbAdd(k1, k0, curve->n, kEccLimbs);
  // A carry means d + n reached bit 256. That bit is not stored in the four limbs; the ladder
  // supplies it.
  return carry ? k0 : k1;
}

int MakeKeyPair(uint8_t* public_key, uint8_t* private_key, const EccCurve* curve) {
  uint64_t d[kEccLimbs], k0[kEccLimbs], k1[kEccLimbs];
  uint64_t q[2 * kEccLimbs];
  for (int attempt = 0; attempt < kMaxKeyAttempts; ++attempt) {
    if (!RandomBelow(d, curve->n, kEccLimbs)) return 0;
    const uint64_t* scalar = LengthenScalar(k0, k1, d, curve);
    PointMultiply(q, curve->G, scalar, nullptr, curve->order_bits + 1, curve);
    // A degenerate ladder, such as for d = 1, yields all zero, so another d is drawn.
    if (LimbIsZero(q, 2 * kEccLimbs)) continue;
    LimbToBytes(private_key, curve->order_bits / 8, d);
    LimbToBytes(public_key, curve->byte_count, q);
    LimbToBytes(public_key + curve->byte_count, curve->byte_count, q + kEccLimbs);
    return 1;
  }
  return 0;
}

int SharedSecret(const uint8_t* peer_public_key, const uint8_t* private_key, uint8_t* secret,
                 const EccCurve* curve) {
  uint64_t k0[kEccLimbs], k1[kEccLimbs];
  uint64_t q[2 * kEccLimbs];
  LimbFromBytes(k0, private_key, curve->order_bits / 8);
  LimbFromBytes(q, peer_public_key, curve->byte_count);
  LimbFromBytes(q + kEccLimbs, peer_public_key + curve->byte_count, curve->byte_count);
  if (!IsCurvePoint(q, curve)) {
    std::memset(secret, 0, curve->byte_count);
    return 0;
  }

  uint64_t* scalar = LengthenScalar(k0, k1, k0, curve);
  // The array not holding the scalar is free to hold the random Z.
  uint64_t* start_z = scalar == k0 ? k1 : k0;
  if (!RandomBelow(start_z, curve->p, kEccLimbs)) return 0;

  uint64_t r[2 * kEccLimbs];
  PointMultiply(r, q, scalar, start_z, curve->order_bits + 1, curve);
  LimbToBytes(secret, curve->byte_count, r);
  return LimbIsZero(r, 2 * kEccLimbs) ? 0 : 1;
}
