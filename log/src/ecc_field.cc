#include "log/src/ecc_field.h"

typedef unsigned __int128 uint128_t;

void LimbClear(uint64_t* v, int count) {
  for (int i = 0; i < count; ++i) v[i] = 0;
}

bool LimbIsZero(const uint64_t* v, int count) {
  uint64_t bits = 0;
  for (int i = 0; i < count; ++i) bits |= v[i];
  return bits == 0;
}

int LimbCompare(const uint64_t* left, const uint64_t* right, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (left[i] > right[i]) return 1;
    if (left[i] < right[i]) return -1;
  }
  return 0;
}

int LimbBitLength(const uint64_t* v, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (v[i] != 0) return i * 64 + (64 - __builtin_clzll(v[i]));
  }
  return 0;
}

bool LimbTestBit(const uint64_t* v, int bit) { return (v[bit / 64] >> (bit % 64)) & 1; }

uint64_t LimbAdd(uint64_t* result, const uint64_t* left, const uint64_t* right, int count) {
  uint64_t carry = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t l = left[i];
    uint64_t sum = l + right[i] + carry;
    if (sum != l) carry = sum < l;  // Equal means right was 0 with no carry, or all ones plus a carry.
    result[i] = sum;
  }
  return carry;
}

uint64_t LimbSub(uint64_t* result, const uint64_t* left, const uint64_t* right, int count) {
  uint64_t borrow = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t l = left[i];
    uint64_t diff = l - right[i] - borrow;
    if (diff != l) borrow = diff > l;
    result[i] = diff;
  }
  return borrow;
}

void LimbShiftRight1(uint64_t* v, uint64_t top_bit, int count) {
  for (int i = 0; i < count; ++i) {
    uint64_t next = (i + 1 < count) ? v[i + 1] : top_bit;
    v[i] = (v[i] >> 1) | (next << 63);
  }
}

void LimbFromBytes(uint64_t* v, const uint8_t* bytes, int byte_count) {
  LimbClear(v, kEccLimbs);
  for (int i = 0; i < byte_count; ++i) {
    int b = byte_count - 1 - i;  // Significance of bytes[i], in bytes.
    v[b / 8] |= static_cast<uint64_t>(bytes[i]) << (8 * (b % 8));
  }
}

void LimbToBytes(uint8_t* bytes, int byte_count, const uint64_t* v) {
  for (int i = 0; i < byte_count; ++i) {
    int b = byte_count - 1 - i;
    bytes[i] = static_cast<uint8_t>(v[b / 8] >> (8 * (b % 8)));
  }
}

void ModAdd(uint64_t* result, const uint64_t* left, const uint64_t* right, const uint64_t* mod) {
  uint64_t carry = LimbAdd(result, left, right, kEccLimbs);
  if (carry || LimbCompare(result, mod, kEccLimbs) >= 0) LimbSub(result, result, mod, kEccLimbs);
}

void ModSub(uint64_t* result, const uint64_t* left, const uint64_t* right, const uint64_t* mod) {
  if (LimbSub(result, left, right, kEccLimbs)) LimbAdd(result, result, mod, kEccLimbs);
}

namespace {

// v = v / 2 mod `mod`: an odd v first gets the (odd) modulus added, and the
// carry of that addition becomes the top bit after the shift.
void HalfInPlace(uint64_t* v, const uint64_t* mod, int count) {
  uint64_t carry = 0;
  if (v[0] & 1) carry = LimbAdd(v, v, mod, count);
  LimbShiftRight1(v, carry, count);
}

// The full 512-bit product, column by column into a three-limb accumulator.
void MultiplyFull(uint64_t* product, const uint64_t* left, const uint64_t* right) {
  uint128_t acc = 0;  // Low two limbs of the accumulator.
  uint64_t acc_top = 0;
  for (int k = 0; k < 2 * kEccLimbs - 1; ++k) {
    int first = k < kEccLimbs ? 0 : k - kEccLimbs + 1;
    for (int i = first; i <= k && i < kEccLimbs; ++i) {
      uint128_t term = static_cast<uint128_t>(left[i]) * right[k - i];
      acc += term;
      acc_top += acc < term;
    }
    product[k] = static_cast<uint64_t>(acc);
    acc = (acc >> 64) | (static_cast<uint128_t>(acc_top) << 64);
    acc_top = 0;
  }
  product[2 * kEccLimbs - 1] = static_cast<uint64_t>(acc);
}

// 2^256 mod p for secp256k1.
constexpr uint64_t kSecp256k1Fold = 0x1000003D1ULL;

// v = v + factor * 2^256-fold, returning the carry out of 256 bits (factor < 2^31).
uint64_t AddFolded(uint64_t* v, uint64_t factor) {
  uint128_t add = static_cast<uint128_t>(factor) * kSecp256k1Fold;
  uint64_t limbs[kEccLimbs] = {static_cast<uint64_t>(add), static_cast<uint64_t>(add >> 64), 0, 0};
  return LimbAdd(v, v, limbs, kEccLimbs);
}

}  // namespace

void ModHalf(uint64_t* result, const uint64_t* v, const uint64_t* mod) {
  for (int i = 0; i < kEccLimbs; ++i) result[i] = v[i];
  HalfInPlace(result, mod, kEccLimbs);
}

void ModMultFast(uint64_t* result, const uint64_t* left, const uint64_t* right,
                 const EccCurve* curve) {
  uint64_t product[2 * kEccLimbs];
  MultiplyFull(product, left, right);
  curve->reduce_product(result, product);
}

void ModSquareFast(uint64_t* result, const uint64_t* v, const EccCurve* curve) {
  ModMultFast(result, v, v, curve);
}

void ModInverse(uint64_t* result, const uint64_t* input, const uint64_t* mod, int count) {
  if (LimbIsZero(input, count)) {
    LimbClear(result, count);
    return;
  }
  uint64_t a[kEccLimbs], b[kEccLimbs], u[kEccLimbs], v[kEccLimbs];
  for (int i = 0; i < count; ++i) {
    a[i] = input[i];
    b[i] = mod[i];
    u[i] = 0;
    v[i] = 0;
  }
  u[0] = 1;
  int cmp;
  while ((cmp = LimbCompare(a, b, count)) != 0) {
    if (!(a[0] & 1)) {
      LimbShiftRight1(a, 0, count);
      HalfInPlace(u, mod, count);
    } else if (!(b[0] & 1)) {
      LimbShiftRight1(b, 0, count);
      HalfInPlace(v, mod, count);
    } else if (cmp > 0) {
      LimbSub(a, a, b, count);
      LimbShiftRight1(a, 0, count);
      if (LimbCompare(u, v, count) < 0) LimbAdd(u, u, mod, count);
      LimbSub(u, u, v, count);  // Wraps back below the modulus when the addition carried.
      HalfInPlace(u, mod, count);
    } else {
      LimbSub(b, b, a, count);
      LimbShiftRight1(b, 0, count);
      if (LimbCompare(v, u, count) < 0) LimbAdd(v, v, mod, count);
      LimbSub(v, v, u, count);
      HalfInPlace(v, mod, count);
    }
  }
  for (int i = 0; i < count; ++i) result[i] = u[i];
}

// Folds the high half with 2^256 = 0x1000003D1 (mod p). Every carry out of
// 256 bits is folded back in the same way, and the result ends strictly below p.
void ReduceSecp256k1(uint64_t* result, uint64_t* product) {
  const uint64_t* high = product + kEccLimbs;
  uint64_t t[kEccLimbs + 1];
  uint64_t carry = 0;
  for (int i = 0; i < kEccLimbs; ++i) {
    uint128_t m = static_cast<uint128_t>(high[i]) * kSecp256k1Fold + carry;
    t[i] = static_cast<uint64_t>(m);
    carry = static_cast<uint64_t>(m >> 64);
  }
  t[kEccLimbs] = carry;

  uint64_t r[kEccLimbs];
  uint64_t carries = LimbAdd(r, product, t, kEccLimbs);
  carries += AddFolded(r, t[kEccLimbs]);
  // Each carry stands for 2^256 more; folding them can carry once more, and
  // that last fold leaves a small value that cannot carry again.
  uint64_t again = AddFolded(r, carries);
  AddFolded(r, again);
  static const uint64_t kP[kEccLimbs] = {0xFFFFFFFEFFFFFC2FULL, 0xFFFFFFFFFFFFFFFFULL,
                                         0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL};
  if (LimbCompare(r, kP, kEccLimbs) >= 0) LimbSub(r, r, kP, kEccLimbs);
  for (int i = 0; i < kEccLimbs; ++i) result[i] = r[i];
}

void ModSqrt(uint64_t* a, const EccCurve* curve) {
  static const uint64_t kOne[kEccLimbs] = {1, 0, 0, 0};
  uint64_t exponent[kEccLimbs];  // (p + 1), of which bits 2 and up give (p + 1) / 4.
  LimbAdd(exponent, curve->p, kOne, kEccLimbs);
  uint64_t r[kEccLimbs] = {1, 0, 0, 0};
  for (int bit = LimbBitLength(exponent, kEccLimbs) - 1; bit >= 2; --bit) {
    ModSquareFast(r, r, curve);
    if (LimbTestBit(exponent, bit)) ModMultFast(r, r, a, curve);
  }
  for (int i = 0; i < kEccLimbs; ++i) a[i] = r[i];
}

void XSideSecp256k1(uint64_t* result, const uint64_t* x, const EccCurve* curve) {
  uint64_t rhs[kEccLimbs];
  ModSquareFast(rhs, x, curve);
  ModMultFast(rhs, rhs, x, curve);
  ModAdd(result, rhs, curve->b, curve->p);
}
