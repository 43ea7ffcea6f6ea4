// secp256k1 arithmetic and ECDH against known answers computed with plain
// affine big-integer arithmetic (test/support/secp256k1_vectors.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log/src/ecc_curve.h"
#include "log/src/ecc_field.h"
#include "log/src/ecc_keys.h"
#include "log/src/ecc_point.h"
#include "support/scripted_random.h"
#include "tools/vexa/hex_bytes.h"

namespace {

// Works upwards through three layers: modular arithmetic on 256-bit numbers, the scalar ladder
// built on it, and the key functions that take and return bytes. Numbers are written as hex text,
// turned into limb arrays for the call and back into hex for the comparison, while the key tests
// pass big-endian byte strings. The curve description behind kCurve supplies p, n, G and the
// curve's own functions. Random draws are steered by a ScriptedRandom object, which takes effect
// by being alive rather than by being passed, so it has to be constructed before the call under
// test.
const EccCurve* kCurve = Secp256k1Curve();

const char kGx[] = "79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798";
const char kGy[] = "483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8";
const char kP[] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F";
const char kZero[] = "0000000000000000000000000000000000000000000000000000000000000000";

// Big-endian hex of 64 * k digits into 4 * k limbs, least significant first.
std::vector<uint64_t> Limbs(const std::string& hex) {
  // A limb takes 16 digits, so 64 digits give 4 limbs and the 128 digits of a double-width product
  // give 8.
  size_t count = hex.size() / 16;
  std::vector<uint64_t> limbs(count);
  for (size_t i = 0; i < count; ++i) {
    // Group i counts from the most significant end: with 4 limbs the first 16 digits land in
    // limbs[3] and the last 16 in limbs[0].
    limbs[count - 1 - i] = std::strtoull(hex.substr(16 * i, 16).c_str(), nullptr, 16);
  }
  return limbs;
}

// Reverse of Limbs, with leading zeros kept: 4 limbs give 64 digits whatever the value. Results
// are compared as text, so the fixed width and the capital letters have to match the tables.
std::string Hex(const uint64_t* limbs, int count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Both counters are signed because the loops end by stepping below zero, which an unsigned
  // counter cannot do.
  for (int i = count - 1; i >= 0; --i) {
    for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(limbs[i] >> shift) & 15];
  }
  return out;
}

// Reduces 8 limbs to 4. As p = 2^256 - 0x1000003D1, 2^256 is congruent to 0x1000003D1, so the high
// half times that number can be folded into the low half. For the all-ones product, 2^512 - 1,
// this leaves 0x1000003D1 squared minus 1, which is 0x1000007A2000E90A0.
TEST(EccField, ReductionFoldsEveryCarryAndEndsBelowP) {
  struct Case {
    const char* product;
    const char* residue;
  };
  // The second product is 2p - 2, barely over 256 bits, and must come out as p - 2. The last one
  // is p itself: its high half is zero, so folding changes nothing and a final subtraction has to
  // bring it to 0.
  const Case kCases[] = {
      // (p - 1)^2
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFDFFFFF85C000000000000000000000000000000000000000000000001000007A4000E9844",
       "0000000000000000000000000000000000000000000000000000000000000001"},
      {"0000000000000000000000000000000000000000000000000000000000000001FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFDFFFFF85C",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2D"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
       "000000000000000000000000000000000000000000000001000007A2000E90A0"},
      // Both folds carry: the second carry must be folded again.
      {"00000000FFFFFC2F000E90A0C86A0A63234E5BA641F43A7E4AECC4040E67EC85FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
       "00000000000000000000000000000000000000000000000000000001FA9DAF36"},
      {"00000000FFFFFC2F000E90A0C86A0A63234E5BA641F43A7E4AECC4040E67EC80FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFBFA9D9850"},
      // Folding lands exactly on p: the result must be 0, not p.
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F",
       kZero},
      {"0000000000000000000000000000000000000000000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F",
       kZero},
  };
  for (const Case& c : kCases) {
    std::vector<uint64_t> product = Limbs(c.product);
    // Left uninitialised, so the reduction has to write all four limbs, including the leading zero
    // ones.
    uint64_t result[kEccLimbs];
    ReduceSecp256k1(result, product.data());
    EXPECT_EQ(Hex(result, kEccLimbs), c.residue) << c.product;
  }
}

// ModInverse takes the modulus as an argument and is tried with both p and n. The inverse of 2
// modulo p is (p + 1) / 2, and n - 1 is its own inverse modulo n because (-1) * (-1) = 1. Zero has
// no inverse and is answered with zero.
TEST(EccField, InverseModPAndModN) {
  struct Case {
    const char* value;
    const char* inverse_p;
    const char* inverse_n;
  };
  const Case kCases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "0000000000000000000000000000000000000000000000000000000000000001",
       "0000000000000000000000000000000000000000000000000000000000000001"},
      {"0000000000000000000000000000000000000000000000000000000000000002",
       "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFE18",
       "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF5D576E7357A4501DDFE92F46681B20A1"},
      {"0000000000000000000000000000000000000000000000000000000000000003",
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA9FFFFFD75",
       "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA9D1C9E899CA306AD27FE1945DE0242B81"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140",
       "E4C94CBA453FB42D5D575292DE5332A7B0AC23DF79CFC9C640CD393CC0C1EC9A",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140"},
      {kGx, "237AFDF1D2938D86870AAEB8AD77626A67B8E794ABFB076BE61D003687CA9EF6",
       "1DD887B3EAF153260A95E8B9FD31F60AC115D26CCBE1F572C0B8D7A6DEC520FE"},
      {kZero, kZero, kZero},
  };
  for (const Case& c : kCases) {
    std::vector<uint64_t> v = Limbs(c.value);
    uint64_t result[kEccLimbs];
    // This call must leave v as it was, since the next one inverts the same number modulo n.
    ModInverse(result, v.data(), kCurve->p, kEccLimbs);
    EXPECT_EQ(Hex(result, kEccLimbs), c.inverse_p) << c.value;
    ModInverse(v.data(), v.data(), kCurve->n, kEccLimbs);  // In place.
    EXPECT_EQ(Hex(v.data(), kEccLimbs), c.inverse_n) << c.value;

    // The product with the inverse is one (zero has none).
    std::vector<uint64_t> value = Limbs(c.value), inverse = Limbs(c.inverse_p);
    uint64_t one[kEccLimbs];
    // The multiplication takes the curve instead of a modulus and reduces modulo p, so it is
    // paired with inverse_p and not with inverse_n.
    ModMultFast(one, value.data(), inverse.data(), kCurve);
    EXPECT_EQ(Hex(one, kEccLimbs), std::string(c.value) == kZero
                                       ? kZero
                                       : "0000000000000000000000000000000000000000000000000000000000000001");
  }
}

TEST(EccField, CurveSideAndSquareRootOfTheBasePoint) {
  std::vector<uint64_t> gx = Limbs(kGx), gy = Limbs(kGy);
  uint64_t rhs[kEccLimbs], y2[kEccLimbs];
  // The right side of the curve equation at G's x must equal the square of G's y.
  kCurve->curve_rhs(rhs, gx.data(), kCurve);
  ModSquareFast(y2, gy.data(), kCurve);
  EXPECT_EQ(Hex(rhs, kEccLimbs), Hex(y2, kEccLimbs));

  // Works in place: rhs holds y squared on entry and a root of it on return.
  kCurve->square_root(rhs, kCurve);
  uint64_t neg[kEccLimbs];
  // p is not a reduced number, but it is larger than y, so the subtraction gives p - y without a
  // borrow.
  ModSub(neg, kCurve->p, gy.data(), kCurve->p);  // -y
  std::string root = Hex(rhs, kEccLimbs);
  // y and p - y have the same square, so either root is a correct answer.
  EXPECT_TRUE(root == kGy || root == Hex(neg, kEccLimbs)) << root;
}

TEST(EccField, AddSubHalfWrapAtTheModulus) {
  std::vector<uint64_t> p_minus_1 = Limbs("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2E");
  const uint64_t one[kEccLimbs] = {1, 0, 0, 0}, two[kEccLimbs] = {2, 0, 0, 0};
  uint64_t r[kEccLimbs];
  // p - 1 + 2 is p + 1, which still fits into 256 bits. There is no carry to signal the overflow,
  // so the sum has to be compared with p.
  ModAdd(r, p_minus_1.data(), two, kCurve->p);
  EXPECT_EQ(Hex(r, kEccLimbs), "0000000000000000000000000000000000000000000000000000000000000001");
  ModAdd(r, p_minus_1.data(), p_minus_1.data(), kCurve->p);  // Carries out of 256 bits.
  EXPECT_EQ(Hex(r, kEccLimbs), "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2D");
  // 1 - 2 borrows, and adding p back gives p - 1.
  ModSub(r, one, two, kCurve->p);
  EXPECT_EQ(Hex(r, kEccLimbs), Hex(p_minus_1.data(), kEccLimbs));
  ModHalf(r, one, kCurve->p);  // (p + 1) / 2: the carry of p + 1 is not lost.
  EXPECT_EQ(Hex(r, kEccLimbs), "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFE18");
  // p - 1 is even and is halved as it is. The odd 1 above needs p added first to become even.
  ModHalf(r, p_minus_1.data(), kCurve->p);
  EXPECT_EQ(Hex(r, kEccLimbs), "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7FFFFE17");
}

// k * G for lengthened scalars; the ladder is degenerate for k = 1, n - 2, n - 1.
struct MultipleCase {
  const char* k;
  const char* x;
  const char* y;
};
// The row ending in 413E is n - 3. It gives the point -3G, so its x is that of the row for 3 and
// its y is p minus that row's y. Rows with two kZero entries are the degenerate scalars: the
// ladder answers (0, 0) there, although 1 * G is really G.
const MultipleCase kMultiples[] = {
    {"0000000000000000000000000000000000000000000000000000000000000002",
     "C6047F9441ED7D6D3045406E95C07CD85C778E4B8CEF3CA7ABAC09B95C709EE5",
     "1AE168FEA63DC339A3C58419466CEAEEF7F632653266D0E1236431A950CFE52A"},
    {"0000000000000000000000000000000000000000000000000000000000000003",
     "F9308A019258C31049344F85F89D5229B531C845836F99B08601F113BCE036F9",
     "388F7B0F632DE8140FE337E62A37F3566500A99934C2231B6CB9FD7584B8E672"},
    {"0000000000000000000000000000000000000000000000000000000000000007",
     "5CBDF0646E5DB4EAA398F365F2EA7A0E3D419B7E0330E39CE92BDDEDCAC4F9BC",
     "6AEBCA40BA255960A3178D6D861A54DBA813D0B813FDE7B5A5082628087264DA"},
    {"0000000000000000000000000000000000000000000000000000000000010000",
     "363D90D447B00C9C99CEAC05B6262EE053441C7E55552FFE526BAD8F83FF4640",
     "04E273ADFC732221953B445397F3363145B9A89008199ECB62003C7F3BEE9DE9"},
    {"0000000000000000000000000000000100000000000000000000000000000001",
     "8B300E513EFF872CDAA6D12DF54A3E332F27CE937BE77E3E63C5E885114CBF09",
     "1CEC30677F43C0CC446F0D466B8238EA08F6A7AA9AAF716926C6FF28B3B10A39"},
    {"8000000000000000000000000000000000000000000000000000000000000000",
     "B23790A42BE63E1B251AD6C94FDEF07271EC0AADA31DB6C3E8BD32043F8BE384",
     "FC6B694919D55EDBE8D50F88AA81F94517F004F4149ECB58D10A473DEB19880E"},
    {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF5D576E7357A4501DDFE92F46681B20A0",
     "00000000000000000000003B78CE563F89A0ED9414F5AA28AD0D96D6795F9C63",
     "3F3979BF72AE8202983DC989AEC7F2FF2ED91BDD69CE02FC0700CA100E59DDF3"},
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD036413E",
     "F9308A019258C31049344F85F89D5229B531C845836F99B08601F113BCE036F9",
     "C77084F09CD217EBF01CC819D5C80CA99AFF5666CB3DDCE4934602897B4715BD"},
    {"C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721",
     "2C8C31FC9F990C6B55E3865A184A4CE50E09481F2EAEB3E60EC1CEA13A6AE645",
     "64B95E4FDB6948C0386E189B006A29F686769B011704275E4459822DC3328085"},
    {"0000000000000000000000000000000000000000000000000000000000000001", kZero, kZero},
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD036413F", kZero, kZero},
    {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140", kZero, kZero},
};

// Each multiple is computed without and with a given starting Z. That Z only scales the projective
// coordinates, so it must cancel out and leave the same affine x and y.
TEST(EccPoint, LadderGivesKnownMultiplesOfTheBasePoint) {
  const std::vector<uint64_t> start_z =
      Limbs("1F2E3D4C5B6A79880102030405060708F0E0D0C0B0A090807060504030201000");
  for (const MultipleCase& c : kMultiples) {
    // The cast gives both list elements the same type; a bare nullptr beside a pointer would stop
    // the list's type from being deduced.
    for (const uint64_t* z : {static_cast<const uint64_t*>(nullptr), start_z.data()}) {
      std::vector<uint64_t> d = Limbs(c.k);
      uint64_t k0[kEccLimbs], k1[kEccLimbs];
      // The scalar to use is the one behind the returned pointer, so k0 and k1 have to stay alive
      // until the ladder is done.
      const uint64_t* scalar = LengthenScalar(k0, k1, d.data(), kCurve);
      uint64_t point[2 * kEccLimbs];
      std::memcpy(point, kCurve->G, sizeof(point));
      // The lengthened scalar has its top bit at position 256, one more than four limbs hold, so
      // the ladder is told a length one above that of the order.
      PointMultiply(point, point, scalar, z, kCurve->order_bits + 1, kCurve);  // In place.
      EXPECT_EQ(Hex(point, kEccLimbs), c.x) << c.k << (z ? " random z" : "");
      EXPECT_EQ(Hex(point + kEccLimbs, kEccLimbs), c.y) << c.k << (z ? " random z" : "");
    }
  }
}

// Adding n or 2n leaves the multiple unchanged, since n * G is the neutral element, but gives each
// scalar the same bit length. For d = n - 1, d + n = 2n - 1 already reaches bit 256 and its low
// part ends in 8281. For d = 1, n + 1 stays below 2^256, so n is added once more and 2n + 1 ends
// in 8283.
TEST(EccPoint, LengthenedScalarIsDPlusNOrDPlus2NWithBit256Set) {
  struct Case {
    const char* d;
    const char* lengthened;  // Low 256 bits; bit 256 is implied.
  };
  const Case kCases[] = {
      // d + n carries: d + n.
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD755DB9CD5E9140777FA4BD19A06C8281"},
      // d + n does not carry: d + 2n (mod 2^256).
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD755DB9CD5E9140777FA4BD19A06C8283"},
  };
  for (const Case& c : kCases) {
    std::vector<uint64_t> d = Limbs(c.d);
    uint64_t spare[kEccLimbs];
    // The input may overlap the first output, so d has to be read before it is overwritten.
    uint64_t* scalar = LengthenScalar(d.data(), spare, d.data(), kCurve);  // d's storage reused.
    EXPECT_EQ(Hex(scalar, kEccLimbs), c.lengthened) << c.d;
  }
}

// Draws are read as little-endian numbers, cut to the bit length of the bound and accepted when
// they are neither zero nor at or above it. 0x38 has 6 bits, so a draw ending in 0xF7 becomes 0x37
// and passes at once. A source that delivers no usable number is given up after 64 draws.
TEST(EccRandom, RandomBelowRejectsZeroAndOutOfRangeDraws) {
  struct Case {
    std::vector<uint8_t> draw;  // Repeated for every draw.
    uint64_t top;               // One-limb bound.
    int result;
    uint64_t value;
    int calls;
  };
  const Case kCases[] = {
      {{0x00}, 0x1000, 0, 0, 64},                   // Always zero.
      {{0x34, 0x12, 0, 0, 0, 0, 0, 0}, 0x1000, 0, 0, 64},  // Within the bound's length, not below it.
      {{0x34, 0x02, 0, 0, 0, 0, 0, 0}, 0x1000, 1, 0x234, 1},
      // Bits above the bound's length are cleared before the comparison.
      {{0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0x38, 1, 0x37, 1},
      {{0xFF}, 0x10, 0, 0, 64},                     // Masked to 0x1F, still not below 0x10.
  };
  for (const Case& c : kCases) {
    // Constructed anew for each case, so that calls() counts this case's draws alone.
    ScriptedRandom rng;
    rng.Queue(c.draw);
    uint64_t out = 0;
    EXPECT_EQ(RandomBelow(&out, &c.top, 1), c.result) << std::hex << c.top;
    // The output is compared only after success; a failed call makes no promise about it here.
    if (c.result) EXPECT_EQ(out, c.value);
    EXPECT_EQ(rng.calls(), c.calls);
  }
}

TEST(EccRandom, DefaultRandomReadsTheDevice) {
  uint8_t none = 0x5A;
  // A request for zero bytes succeeds and must not touch the buffer.
  EXPECT_EQ(DefaultRandom(&none, 0), 1);
  EXPECT_EQ(none, 0x5A);
  uint8_t bytes[64] = {};
  ASSERT_EQ(DefaultRandom(bytes, sizeof(bytes)), 1);
  // 64 random bytes are all zero with a chance of 2^-512, so a zero buffer means that nothing was
  // read.
  EXPECT_NE(BytesToHex(bytes, sizeof(bytes)), std::string(128, '0'));
}

// G as a peer key: 32 bytes of x followed by 32 bytes of y, big-endian, without a leading format
// byte.
std::vector<uint8_t> BaseBytes() { return HexToBytes(std::string(kGx) + kGy); }

// The secret is the x coordinate of private key times peer point. dA * QB and dB * QA are the same
// point, so the first two cases share S. With G as the peer, the secret is the x half of the
// caller's own public key, which the last case takes from QA.
TEST(EccKeys, SharedSecretKnownAnswersAndSymmetry) {
  const std::string dA = "8F2A559490F8F1F4A4E5B1E6C5D2A0F3E4B5C6D7E8F90A1B2C3D4E5F60718293";
  const std::string dB = "1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F607182930A1B2C3D4E5F60";
  const std::string QA =
      "D484898574F24F1BDD7CFA29193625FC71908C928B36ED0B7A5A8C4EA00E7103"
      "10C7990E83882D57DFD28DE94BEA368DC864D1341475AEB73379BE8ED5D9ABF0";
  const std::string QB =
      "EB86F2AB7729D92C6F8CCDC795890571C8194F4F20DB5A1B3F3DFA3A5C07F2A6"
      "E89FC28D17281F16026359FF7AFAF0ACEA114EEFD8FDA2ED4509A587C9D90209";
  const std::string S = "A8496F2AEDAB02A61DE1C7C65305E434A2B631731F6FD85064D183A7BCD8C023";
  struct Case {
    std::string peer;
    std::string private_key;
    std::string secret;
  };
  const Case kCases[] = {
      {QB, dA, S},
      {QA, dB, S},
      {std::string(kGx) + kGy, "0000000000000000000000000000000000000000000000000000000000000002",
       "C6047F9441ED7D6D3045406E95C07CD85C778E4B8CEF3CA7ABAC09B95C709EE5"},
      {std::string(kGx) + kGy, dA, QA.substr(0, 64)},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> peer = HexToBytes(c.peer), d = HexToBytes(c.private_key);
    for (int repeat = 0; repeat < 2; ++repeat) {  // A fresh random Z each time, same secret.
      uint8_t secret[32] = {};
      EXPECT_EQ(SharedSecret(peer.data(), d.data(), secret, kCurve), 1);
      EXPECT_EQ(BytesToHex(secret, 32), c.secret) << c.private_key;
    }
  }
}

TEST(EccKeys, SharedSecretRefusesPeerKeysOffTheCurve) {
  std::string gy_plus_1 = kGy;
  // G's y ends in 8, so this is y + 1 with the same x.
  gy_plus_1.back() = '9';
  // The value is p + 1, the first number above p.
  const char kP_plus_Gx_low[] = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC30";
  const std::string kCases[] = {
      std::string(128, '0'),                  // The point at infinity.
      std::string(kGx) + gy_plus_1,           // Not on the curve.
      std::string(kP) + kGy,                  // x = p.
      std::string(kGx) + kP,                  // y = p.
      std::string(kP_plus_Gx_low) + kGy,      // x above p.
      std::string(64, 'F') + std::string(64, 'F'),
  };
  // 5 is an ordinary private key for the ladder, so a refusal can only be due to the peer key.
  const uint8_t d[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
  for (const std::string& peer_hex : kCases) {
    std::vector<uint8_t> peer = HexToBytes(peer_hex);
    uint8_t secret[32];
    // The pattern shows that a refusal actively clears the secret instead of leaving the caller's
    // bytes there.
    std::memset(secret, 0xAA, sizeof(secret));
    EXPECT_EQ(SharedSecret(peer.data(), d, secret, kCurve), 0) << peer_hex;
    EXPECT_EQ(BytesToHex(secret, 32), kZero) << peer_hex;
  }
}

// The peer key is valid, but the ladder yields (0, 0) for a private key of 1. That result is
// reported as a failure with a zero secret, not passed on as a shared value.
TEST(EccKeys, SharedSecretOfADegenerateLadderIsZero) {
  std::vector<uint8_t> base = BaseBytes();
  const uint8_t one[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  uint8_t secret[32];
  std::memset(secret, 0xAA, sizeof(secret));
  EXPECT_EQ(SharedSecret(base.data(), one, secret, kCurve), 0);
  EXPECT_EQ(BytesToHex(secret, 32), kZero);
}

TEST(EccKeys, GeneratedPairsAgreeAndPublicKeyIsDTimesG) {
  uint8_t pub_a[64], priv_a[32], pub_b[64], priv_b[32];
  ASSERT_EQ(MakeKeyPair(pub_a, priv_a, kCurve), 1);
  ASSERT_EQ(MakeKeyPair(pub_b, priv_b, kCurve), 1);
  EXPECT_NE(BytesToHex(priv_a, 32), BytesToHex(priv_b, 32));

  // The calls that fill these arrays use ASSERT, because comparing them after a failure would read
  // uninitialised bytes.
  uint8_t ab[32], ba[32], x_of_a[32];
  ASSERT_EQ(SharedSecret(pub_b, priv_a, ab, kCurve), 1);
  ASSERT_EQ(SharedSecret(pub_a, priv_b, ba, kCurve), 1);
  EXPECT_EQ(BytesToHex(ab, 32), BytesToHex(ba, 32));

  // Multiplying G by the private key through SharedSecret gives an independent view of the public
  // key, though of its x half alone.
  std::vector<uint8_t> base = BaseBytes();
  ASSERT_EQ(SharedSecret(base.data(), priv_a, x_of_a, kCurve), 1);
  EXPECT_EQ(BytesToHex(x_of_a, 32), BytesToHex(pub_a, 32));
}

TEST(EccKeys, KeyPairSkipsDegeneratePrivateKeys) {
  ScriptedRandom rng;
  // The draws are 1, n - 2 and 3. The first two lie in range but make the ladder degenerate, so
  // each costs another draw; 3 is kept, and its public key is the row for 3 in kMultiples.
  rng.QueueNumber("0000000000000000000000000000000000000000000000000000000000000001");
  rng.QueueNumber("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD036413F");
  rng.QueueNumber("0000000000000000000000000000000000000000000000000000000000000003");
  uint8_t pub[64], priv[32];
  ASSERT_EQ(MakeKeyPair(pub, priv, kCurve), 1);
  EXPECT_EQ(rng.calls(), 3);
  EXPECT_EQ(BytesToHex(priv, 32), "0000000000000000000000000000000000000000000000000000000000000003");
  EXPECT_EQ(BytesToHex(pub, 64),
            "F9308A019258C31049344F85F89D5229B531C845836F99B08601F113BCE036F9"
            "388F7B0F632DE8140FE337E62A37F3566500A99934C2231B6CB9FD7584B8E672");
}

TEST(EccKeys, FailingRandomSourceLeavesOutputsUntouched) {
  ScriptedRandom rng;  // Nothing queued: every draw fails.
  uint8_t pub[64], priv[32], secret[32];
  std::memset(pub, 0x11, sizeof(pub));
  std::memset(priv, 0x22, sizeof(priv));
  std::memset(secret, 0x33, sizeof(secret));
  EXPECT_EQ(MakeKeyPair(pub, priv, kCurve), 0);
  // A failing source ends the attempt at once, unlike an unsuitable number, which is drawn again.
  EXPECT_EQ(rng.calls(), 1);
  EXPECT_EQ(BytesToHex(pub, 64), std::string(128, '1'));
  EXPECT_EQ(BytesToHex(priv, 32), std::string(64, '2'));

  std::vector<uint8_t> base = BaseBytes();
  const uint8_t two[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  // SharedSecret draws its random Z before it writes anything, so a failed draw keeps the 0x33
  // bytes. A refused peer key, in contrast, clears the secret.
  EXPECT_EQ(SharedSecret(base.data(), two, secret, kCurve), 0);
  EXPECT_EQ(BytesToHex(secret, 32), std::string(64, '3'));
}

}  // namespace
