// Arithmetic on 256-bit numbers of kEccLimbs limbs (least significant first):
// plain limb operations, and modular ones for field elements and scalars.
// Modular inputs must already be below the modulus; results are below it.
// Results may share storage with any input.
#ifndef VANTREL_LOG_SRC_ECC_FIELD_H_
#define VANTREL_LOG_SRC_ECC_FIELD_H_

#include <stdint.h>

#include "log/src/ecc_curve.h"

// Plain limb operations over `count` limbs (at most kEccLimbs).
void LimbClear(uint64_t* v, int count);
bool LimbIsZero(const uint64_t* v, int count);
// -1, 0 or 1 as left is below, equal to or above right (unsigned, top limb first).
int LimbCompare(const uint64_t* left, const uint64_t* right, int count);
int LimbBitLength(const uint64_t* v, int count);
bool LimbTestBit(const uint64_t* v, int bit);
// Return the carry (or the borrow) out of the top limb.
uint64_t LimbAdd(uint64_t* result, const uint64_t* left, const uint64_t* right, int count);
uint64_t LimbSub(uint64_t* result, const uint64_t* left, const uint64_t* right, int count);
// Shifts right by one bit and puts top_bit into the vacated most significant bit.
void LimbShiftRight1(uint64_t* v, uint64_t top_bit, int count);

// Big-endian bytes <-> limbs; `bytes` bytes fill the low limbs, the rest are cleared.
void LimbFromBytes(uint64_t* v, const uint8_t* bytes, int byte_count);
void LimbToBytes(uint8_t* bytes, int byte_count, const uint64_t* v);

// Modular operations over four limbs.
void ModAdd(uint64_t* result, const uint64_t* left, const uint64_t* right, const uint64_t* mod);
void ModSub(uint64_t* result, const uint64_t* left, const uint64_t* right, const uint64_t* mod);
// result = v / 2 mod `mod` (odd modulus).
void ModHalf(uint64_t* result, const uint64_t* v, const uint64_t* mod);
// result = left * right mod p of the curve: full product, then the curve's reduction.
void ModMultFast(uint64_t* result, const uint64_t* left, const uint64_t* right, const EccCurve* curve);
void ModSquareFast(uint64_t* result, const uint64_t* v, const EccCurve* curve);
// result = input^-1 mod `mod` (odd); zero for a zero input.
void ModInverse(uint64_t* result, const uint64_t* input, const uint64_t* mod, int count);

// Operations for secp256k1 alone.
void ReduceSecp256k1(uint64_t* result, uint64_t* product);
void ModSqrt(uint64_t* a, const EccCurve* curve);
void XSideSecp256k1(uint64_t* result, const uint64_t* x, const EccCurve* curve);

#endif  // VANTREL_LOG_SRC_ECC_FIELD_H_
