/*
 * Fills the single curve description with its constants and arithmetic routines; the initialisers
 * are positional, so their order must match the fields of EccCurve.
 */
#include "log/src/ecc_curve.h"

#include "log/src/ecc_field.h"
#include "log/src/ecc_point.h"

namespace {

// secp256k1 (SEC 2), limbs least significant first.
const EccCurve kSecp256k1 = {
    kEccLimbs,
    kEccBytes,
    256,
    {0xFFFFFFFEFFFFFC2FULL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL},
    {0xBFD25E8CD0364141ULL, 0xBAAEDCE6AF48A03BULL, 0xFFFFFFFFFFFFFFFEULL, 0xFFFFFFFFFFFFFFFFULL},
    {0x59F2815B16F81798ULL, 0x029BFCDB2DCE28D9ULL, 0x55A06295CE870B07ULL, 0x79BE667EF9DCBBACULL,
     0x9C47D08FFB10D4B8ULL, 0xFD17B448A6855419ULL, 0x5DA4FBFC0E1108A8ULL, 0x483ADA7726A3C465ULL},
    {7, 0, 0, 0},
    DoubleJacobianSecp256k1,
    ModSqrt,
    XSideSecp256k1,
    ReduceSecp256k1,
};

}  // namespace

// The pointer refers to a static constant, so callers must not free it.
const EccCurve* Secp256k1Curve() { return &kSecp256k1; }
