#include "log/src/ecc_point.h"

#include "log/src/ecc_field.h"

namespace {

void Copy(uint64_t* to, const uint64_t* from) {
  for (int i = 0; i < kEccLimbs; ++i) to[i] = from[i];
}

// (X, Y) = (X * z^2, Y * z^3): an affine point onto the Jacobian z.
void ApplyZ(uint64_t* X, uint64_t* Y, const uint64_t* z, const EccCurve* curve) {
  uint64_t t[kEccLimbs];
  ModSquareFast(t, z, curve);
  ModMultFast(X, X, t, curve);
  ModMultFast(t, t, z, curve);
  ModMultFast(Y, Y, t, curve);
}

}  // namespace

void DoubleJacobianSecp256k1(uint64_t* X, uint64_t* Y, uint64_t* Z, const EccCurve* curve) {
  if (LimbIsZero(Z, kEccLimbs)) return;
  const uint64_t* p = curve->p;
  uint64_t t4[kEccLimbs], t5[kEccLimbs];
  ModSquareFast(t5, Y, curve);      // t5 = y^2
  ModMultFast(t4, X, t5, curve);    // t4 = x y^2
  ModSquareFast(X, X, curve);       // X = x^2
  ModSquareFast(t5, t5, curve);     // t5 = y^4
  ModMultFast(Z, Y, Z, curve);      // Z = y z
  ModAdd(Y, X, X, p);
  ModAdd(Y, Y, X, p);
  ModHalf(Y, Y, p);                 // Y = 3 x^2 / 2
  ModSquareFast(X, Y, curve);
  ModSub(X, X, t4, p);
  ModSub(X, X, t4, p);              // X = Y^2 - 2 x y^2
  ModSub(t4, t4, X, p);
  ModMultFast(Y, Y, t4, curve);
  ModSub(Y, Y, t5, p);              // Y = Y (x y^2 - X) - y^4
}

void CoZAdd(uint64_t* X1, uint64_t* Y1, uint64_t* X2, uint64_t* Y2, const EccCurve* curve) {
  const uint64_t* p = curve->p;
  uint64_t t5[kEccLimbs];
  ModSub(t5, X2, X1, p);
  ModSquareFast(t5, t5, curve);     // A = (x2 - x1)^2
  ModMultFast(X1, X1, t5, curve);   // B = x1 A
  ModMultFast(X2, X2, t5, curve);   // C = x2 A
  ModSub(Y2, Y2, Y1, p);
  ModSquareFast(t5, Y2, curve);     // D = (y2 - y1)^2
  ModSub(t5, t5, X1, p);
  ModSub(t5, t5, X2, p);            // x3 = D - B - C
  ModSub(X2, X2, X1, p);
  ModMultFast(Y1, Y1, X2, curve);   // y1 (C - B)
  ModSub(X2, X1, t5, p);
  ModMultFast(Y2, Y2, X2, curve);
  ModSub(Y2, Y2, Y1, p);            // y3 = (y2 - y1)(B - x3) - y1 (C - B)
  Copy(X2, t5);
}

void CoZAddConjugate(uint64_t* X1, uint64_t* Y1, uint64_t* X2, uint64_t* Y2,
                     const EccCurve* curve) {
  const uint64_t* p = curve->p;
  uint64_t t5[kEccLimbs], t6[kEccLimbs], t7[kEccLimbs];
  ModSub(t5, X2, X1, p);
  ModSquareFast(t5, t5, curve);     // A = (x2 - x1)^2
  ModMultFast(X1, X1, t5, curve);   // B = x1 A
  ModMultFast(X2, X2, t5, curve);   // C = x2 A
  ModAdd(t5, Y2, Y1, p);            // y2 + y1
  ModSub(Y2, Y2, Y1, p);            // y2 - y1
  ModSub(t6, X2, X1, p);            // C - B
  ModMultFast(Y1, Y1, t6, curve);   // E = y1 (C - B)
  ModAdd(t6, X1, X2, p);            // B + C
  ModSquareFast(X2, Y2, curve);
  ModSub(X2, X2, t6, p);            // x3 = (y2 - y1)^2 - (B + C)
  ModSub(t7, X1, X2, p);
  ModMultFast(Y2, Y2, t7, curve);
  ModSub(Y2, Y2, Y1, p);            // y3 = (y2 - y1)(B - x3) - E
  ModSquareFast(t7, t5, curve);
  ModSub(t7, t7, t6, p);            // x3' = (y2 + y1)^2 - (B + C)
  ModSub(t6, t7, X1, p);
  ModMultFast(t6, t6, t5, curve);
  ModSub(Y1, t6, Y1, p);            // y3' = (y2 + y1)(x3' - B) - E
  Copy(X1, t7);
}

void PointMultiply(uint64_t* result, const uint64_t* point, const uint64_t* scalar,
                   const uint64_t* start_z, int bits, const EccCurve* curve) {
  uint64_t Rx[2][kEccLimbs], Ry[2][kEccLimbs], z[kEccLimbs];
  const uint64_t* x = point;
  const uint64_t* y = point + kEccLimbs;
  Copy(Rx[1], x);
  Copy(Ry[1], y);
  Copy(Rx[0], x);
  Copy(Ry[0], y);
  if (start_z) {
    Copy(z, start_z);
  } else {
    LimbClear(z, kEccLimbs);
    z[0] = 1;
  }

  // R1 = 2P and R0 = P on the Z the doubling leaves.
  ApplyZ(Rx[1], Ry[1], z, curve);
  curve->double_point(Rx[1], Ry[1], z, curve);
  ApplyZ(Rx[0], Ry[0], z, curve);

  for (int i = bits - 2; i > 0; --i) {
    int b = LimbTestBit(scalar, i);
    CoZAddConjugate(Rx[b], Ry[b], Rx[1 - b], Ry[1 - b], curve);
    CoZAdd(Rx[1 - b], Ry[1 - b], Rx[b], Ry[b], curve);
  }
  int b = LimbTestBit(scalar, 0);
  CoZAddConjugate(Rx[b], Ry[b], Rx[1 - b], Ry[1 - b], curve);

  // Recover the common Z from the known affine point (the only inversion).
  ModSub(z, Rx[1], Rx[0], curve->p);
  ModMultFast(z, z, Ry[b], curve);
  ModMultFast(z, z, x, curve);
  ModInverse(z, z, curve->p, kEccLimbs);
  ModMultFast(z, z, y, curve);
  ModMultFast(z, z, Rx[b], curve);

  CoZAdd(Rx[1 - b], Ry[1 - b], Rx[b], Ry[b], curve);
  ApplyZ(Rx[0], Ry[0], z, curve);
  Copy(result, Rx[0]);
  Copy(result + kEccLimbs, Ry[0]);
}
