/*
 * Wraps OpenSSL's curve arithmetic so that keys go in and come out as fixed-size byte strings. A
 * key pair is a random number and the matching multiple of the generator. An agreement loads its
 * private number once, then for each peer key checks the point, multiplies it and returns the x
 * coordinate. Failures come back as an empty vector or false.
 */
#include "tools/vexa/openssl_ecdh.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "tools/vexa/hex_bytes.h"

namespace {

struct Free {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
  // Wipes the number before freeing it, since it may be a private key.
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

struct Curve {
  Owned<EC_GROUP> group{EC_GROUP_new_by_curve_name(NID_secp256k1)};
  Owned<BN_CTX> ctx{BN_CTX_new()};
};

Owned<BIGNUM> FromBytes(const uint8_t* bytes, size_t size) {
  return Owned<BIGNUM>(BN_bin2bn(bytes, static_cast<int>(size), nullptr));
}

// Pads with leading zeros, so the value 1 becomes 31 zero bytes and then 1.
std::vector<uint8_t> ToBytes(const BIGNUM* v) {
  std::vector<uint8_t> out(32);
  BN_bn2binpad(v, out.data(), 32);
  return out;
}

std::vector<uint8_t> AffineBytes(const Curve& c, const EC_POINT* point) {
  Owned<BIGNUM> x(BN_new()), y(BN_new());
  if (!EC_POINT_get_affine_coordinates(c.group.get(), point, x.get(), y.get(), c.ctx.get())) return {};
  std::vector<uint8_t> out = ToBytes(x.get());
  std::vector<uint8_t> yb = ToBytes(y.get());
  out.insert(out.end(), yb.begin(), yb.end());
  return out;
}

}  // namespace

std::string Secp256k1KeyPair::PublicHex() const { return BytesToHex(public_key); }

Secp256k1KeyPair OpenSslKeyPair() {
  Curve c;
  Owned<BIGNUM> d(BN_new());
  const BIGNUM* n = EC_GROUP_get0_order(c.group.get());
  // BN_rand_range draws from 0 to n - 1; drawing again on zero leaves 1 to n - 1, the valid
  // private keys.
  do {
    BN_rand_range(d.get(), n);
  } while (BN_is_zero(d.get()));
  Secp256k1KeyPair pair;
  pair.private_key = ToBytes(d.get());
  pair.public_key = OpenSslPublicKey(pair.private_key);
  return pair;
}

std::vector<uint8_t> OpenSslPublicKey(const std::vector<uint8_t>& private_key) {
  Curve c;
  Owned<BIGNUM> d = FromBytes(private_key.data(), private_key.size());
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(c.group.get())) >= 0) return {};
  Owned<EC_POINT> q(EC_POINT_new(c.group.get()));
  // The scalar in the third argument multiplies the generator; the null pair means no other point
  // is added.
  if (!EC_POINT_mul(c.group.get(), q.get(), d.get(), nullptr, nullptr, c.ctx.get())) return {};
  return AffineBytes(c, q.get());
}

bool OpenSslSharedX(const std::vector<uint8_t>& private_key, const uint8_t* peer_public_key,
                    std::vector<uint8_t>* secret) {
  uint8_t x[32];
  if (!Secp256k1Agreement(private_key).SharedX(peer_public_key, x)) return false;
  secret->assign(x, x + 32);
  return true;
}

// The base is constructed first, so group is ready when q and r are created from it. Each
// agreement overwrites q, r, x and y, which is why two threads can't share one object.
struct Secp256k1Agreement::Curve : ::Curve {
  Owned<BIGNUM> d;
  Owned<EC_POINT> q{EC_POINT_new(group.get())}, r{EC_POINT_new(group.get())};
  Owned<BIGNUM> x{BN_new()}, y{BN_new()};
};

Secp256k1Agreement::Secp256k1Agreement(const std::vector<uint8_t>& private_key)
    : curve_(new Curve) {
  curve_->d = FromBytes(private_key.data(), private_key.size());
}

Secp256k1Agreement::~Secp256k1Agreement() { delete curve_; }

bool Secp256k1Agreement::SharedX(const uint8_t* peer_public_key, uint8_t secret[32]) {
  Curve& c = *curve_;
  // The constructor reports nothing, so a failed allocation shows up here.
  if (!c.group || !c.ctx || !c.d || !c.q || !c.r || !c.x || !c.y) return false;
  if (!BN_bin2bn(peer_public_key, 32, c.x.get()) || !BN_bin2bn(peer_public_key + 32, 32, c.y.get())) {
    return false;
  }
  // Coordinates must be below the field prime, so that a point has just one accepted encoding.
  const BIGNUM* field = EC_GROUP_get0_field(c.group.get());
  if (BN_cmp(c.x.get(), field) >= 0 || BN_cmp(c.y.get(), field) >= 0) return false;
  if (!EC_POINT_set_affine_coordinates(c.group.get(), c.q.get(), c.x.get(), c.y.get(), c.ctx.get()) ||
      EC_POINT_is_on_curve(c.group.get(), c.q.get(), c.ctx.get()) != 1) {
    return false;
  }
  // Here the generator's scalar is null, so r = d * q. A zero d ends at infinity and is refused.
  // The product's x replaces the peer's in c.x, and y isn't needed.
  if (!EC_POINT_mul(c.group.get(), c.r.get(), nullptr, c.q.get(), c.d.get(), c.ctx.get()) ||
      EC_POINT_is_at_infinity(c.group.get(), c.r.get()) ||
      !EC_POINT_get_affine_coordinates(c.group.get(), c.r.get(), c.x.get(), nullptr, c.ctx.get())) {
    return false;
  }
  return BN_bn2binpad(c.x.get(), secret, 32) == 32;
}
