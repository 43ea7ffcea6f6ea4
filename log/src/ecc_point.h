// Point arithmetic on a curve with a = 0, in Jacobian coordinates (X, Y, Z),
// affine x = X/Z^2, y = Y/Z^3. Two points that share one Z are "co-Z"; the
// co-Z additions below keep the shared Z implicit and update both points.
// Every function works in place on the caller's limbs.
#ifndef VANTREL_LOG_SRC_ECC_POINT_H_
#define VANTREL_LOG_SRC_ECC_POINT_H_

#include <stdint.h>

#include "log/src/ecc_curve.h"

// (X, Y, Z) = 2 * (X, Y, Z) for a = 0; nothing changes when Z is zero.
void DoubleJacobianSecp256k1(uint64_t* X, uint64_t* Y, uint64_t* Z, const EccCurve* curve);

// P = (X1, Y1), Q = (X2, Y2), co-Z: (X2, Y2) = P + Q and (X1, Y1) = P on the new Z.
void CoZAdd(uint64_t* X1, uint64_t* Y1, uint64_t* X2, uint64_t* Y2, const EccCurve* curve);
// As CoZAdd, but (X1, Y1) = P - Q.
void CoZAddConjugate(uint64_t* X1, uint64_t* Y1, uint64_t* X2, uint64_t* Y2,
                     const EccCurve* curve);

// result = scalar * point (affine, eight limbs; result may be point), by a
// co-Z Montgomery ladder over `bits` bits of which the top one is taken as 1.
// The same field operations run for every scalar. start_z (or 1 when null)
// randomises the intermediate values, not the result. Degenerate ladders
// (scalar = +-1 or -2 times the point, modulo its order) give all zero.
void PointMultiply(uint64_t* result, const uint64_t* point, const uint64_t* scalar,
                   const uint64_t* start_z, int bits, const EccCurve* curve);

#endif  // VANTREL_LOG_SRC_ECC_POINT_H_
