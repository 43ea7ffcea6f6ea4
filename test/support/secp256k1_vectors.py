#!/usr/bin/env python3
"""Known answers for the secp256k1 tests, computed with plain affine
arithmetic on Python integers (independent of the C++ code).

Run: python3 test/support/secp256k1_vectors.py
and paste the printed constants into test/log/src/ecc_test.cc.
"""

P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
GX = 0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798
GY = 0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8
C = 0x1000003D1  # 2^256 mod p


def add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    (x1, y1), (x2, y2) = a, b
    if x1 == x2 and (y1 + y2) % P == 0:
        return None
    if a == b:
        lam = 3 * x1 * x1 * pow(2 * y1, -1, P) % P
    else:
        lam = (y2 - y1) * pow(x2 - x1, -1, P) % P
    x3 = (lam * lam - x1 - x2) % P
    return (x3, (lam * (x1 - x3) - y1) % P)


def mul(k, pt):
    acc = None
    while k:
        if k & 1:
            acc = add(acc, pt)
        pt = add(pt, pt)
        k >>= 1
    return acc


def h(v, width=64):
    return "%0*X" % (width, v)


G = (GX, GY)
assert C == 2**256 % P
assert (GY * GY - GX**3 - 7) % P == 0
assert mul(N, G) is None

print("// k * G, affine x and y")
for k in [1, 2, 3, 7, 0x10000, 2**128 + 1, 2**255, (N - 1) // 2, N - 3, N - 2, N - 1,
          0xC9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721]:
    x, y = mul(k, G)
    print('{"%s", "%s", "%s"},' % (h(k), h(x), h(y)))

print("// ECDH: dA, dB, QA, QB, x(dA * QB)")
dA = 0x8F2A559490F8F1F4A4E5B1E6C5D2A0F3E4B5C6D7E8F90A1B2C3D4E5F60718293
dB = 0x1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F607182930A1B2C3D4E5F60
QA, QB = mul(dA, G), mul(dB, G)
S = mul(dA, QB)
assert S == mul(dB, QA)
print(h(dA)); print(h(dB))
print(h(QA[0]) + h(QA[1])); print(h(QB[0]) + h(QB[1])); print(h(S[0]))

print("// 512-bit products and their residue mod p")
lo_max = 2**256 - 1
H = (2**256 - 1) // C  # H*C just below 2^256: the fold leaves a carry over p
for prod in [(P - 1) ** 2,
             (P - 1) * 2,
             (2**256 - 1) * 2**256 + lo_max,
             H * 2**256 + lo_max,
             (H - 5) * 2**256 + lo_max,
             P * 2**256 + P,
             P]:
    print('{"%s", "%s"},' % (h(prod, 128), h(prod % P)))
    lo, hi = prod % 2**256, prod >> 256
    t = hi * C
    r = lo + (t % 2**256)
    c1, r = r >> 256, r % 2**256
    r = r + (t >> 256) * C
    c2, r = r >> 256, r % 2**256
    for _ in range(c1 + c2):
        r = (r - P) % 2**256
    if r > P:
        r -= P
    if r != prod % P:
        print("//   ^ subtracting p once per carry unit gives %s" % h(r))

print("// inverses: value, inverse mod p, inverse mod n")
for v in [1, 2, 3, P - 1, N - 1, GX]:
    print('{"%s", "%s", "%s"},' % (h(v), h(pow(v, -1, P)), h(pow(v, -1, N))))
