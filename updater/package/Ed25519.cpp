#include "updater/package/Ed25519.h"

#include <gcrypt.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace lumo::package {
namespace {

constexpr size_t kDigestBytes = 64;
constexpr size_t kFieldBytes = 32;
using Digest = std::array<uint8_t, kDigestBytes>;
using Encoded = std::array<uint8_t, kFieldBytes>;

void Wipe(void* bytes, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
  while (size-- > 0) *p++ = 0;
}

[[noreturn]] void Fail(const std::string& what) {
  throw Failure(FailureKind::kSystem, FailureStep::kSignature, "Ed25519: " + what);
}

struct MpiRelease {
  void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
struct PointRelease {
  void operator()(gcry_mpi_point_t p) const { gcry_mpi_point_release(p); }
};
struct CtxRelease {
  void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
struct MdClose {
  void operator()(gcry_md_hd_t h) const { gcry_md_close(h); }
};
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiRelease>;
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointRelease>;
using Ctx = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, CtxRelease>;
using Md = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, MdClose>;

Mpi NewMpi() { return Mpi(gcry_mpi_new(0)); }

// A number that holds part of the private key. libgcrypt multiplies a point
// by a scalar flagged "secure" with a ladder whose steps do not depend on
// the scalar's bits; with secure memory turned off the flag still selects it.
Mpi NewSecretMpi() { return Mpi(gcry_mpi_snew(0)); }

// SHA-512, streamed: any number of pieces, each of any length.
class Sha512 {
 public:
  Sha512() {
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, GCRY_MD_SHA512, 0) != 0) Fail("SHA-512 is not available");
    md_.reset(h);
  }
  Sha512& Add(const void* bytes, size_t size) {
    gcry_md_write(md_.get(), bytes, size);
    return *this;
  }
  Sha512& Add(std::string_view bytes) { return Add(bytes.data(), bytes.size()); }
  Digest Finish() {
    const unsigned char* d = gcry_md_read(md_.get(), GCRY_MD_SHA512);
    if (!d) Fail("SHA-512 failed");
    Digest out;
    std::copy(d, d + out.size(), out.begin());
    return out;
  }

 private:
  Md md_;
};

// The unsigned little-endian number in `bytes` (at most 64 of them).
Mpi FromLittleEndian(const uint8_t* bytes, size_t size) {
  Digest bigEndian{};
  std::reverse_copy(bytes, bytes + size, bigEndian.begin());
  gcry_mpi_t m = nullptr;
  const gcry_error_t err = gcry_mpi_scan(&m, GCRYMPI_FMT_USG, bigEndian.data(), size, nullptr);
  Wipe(bigEndian.data(), bigEndian.size());
  if (err != 0) Fail("cannot read a number");
  return Mpi(m);
}

// `m` (below 2^256) as 32 little-endian bytes.
Encoded ToLittleEndian(gcry_mpi_t m) {
  Encoded bigEndian{};
  size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, bigEndian.data(), bigEndian.size(), &written, m) != 0) {
    Fail("a number does not fit in 32 bytes");
  }
  Encoded out{};
  for (size_t i = 0; i < written; ++i) out[i] = bigEndian[written - 1 - i];
  Wipe(bigEndian.data(), bigEndian.size());
  return out;
}

// The curve edwards25519 with its constants: p = 2^255 - 19, the group order
// L, d = -121665/121666, sqrt(-1) mod p, and libgcrypt's context for point
// arithmetic. Made per call: a context is not shared between threads, and
// its cost is nothing next to hashing a package.
class Curve {
 public:
  Curve() {
    gcry_ctx_t ctx = nullptr;
    if (gcry_mpi_ec_new(&ctx, nullptr, "Ed25519") != 0) Fail("the curve is not available");
    ctx_.reset(ctx);
    p_.reset(gcry_mpi_ec_get_mpi("p", ctx, 1));
    l_.reset(gcry_mpi_ec_get_mpi("n", ctx, 1));
    base_.reset(gcry_mpi_ec_get_point("g", ctx, 1));
    if (!p_ || !l_ || !base_) Fail("the curve has no parameters");
    gcry_mpi_set_ui(one_.get(), 1);

    Mpi t = NewMpi();
    gcry_mpi_set_ui(t.get(), 121666);
    if (!gcry_mpi_invm(t.get(), t.get(), p_.get())) Fail("cannot derive the curve constant");
    gcry_mpi_set_ui(d_.get(), 121665);
    gcry_mpi_sub(d_.get(), p_.get(), d_.get());
    gcry_mpi_mulm(d_.get(), d_.get(), t.get(), p_.get());

    gcry_mpi_sub_ui(t.get(), p_.get(), 1);
    gcry_mpi_rshift(t.get(), t.get(), 2);
    Mpi two = NewMpi();
    gcry_mpi_set_ui(two.get(), 2);
    gcry_mpi_powm(sqrtMinusOne_.get(), two.get(), t.get(), p_.get());

    gcry_mpi_add_ui(rootExponent_.get(), p_.get(), 3);
    gcry_mpi_rshift(rootExponent_.get(), rootExponent_.get(), 3);
  }

  gcry_mpi_point_t Base() const { return base_.get(); }
  gcry_mpi_t Order() const { return l_.get(); }

  Point Mul(gcry_mpi_t scalar, gcry_mpi_point_t point) const {
    Point out(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(out.get(), scalar, point, ctx_.get());
    return out;
  }

  Point Add(gcry_mpi_point_t a, gcry_mpi_point_t b) const {
    Point out(gcry_mpi_point_new(0));
    gcry_mpi_ec_add(out.get(), a, b, ctx_.get());
    return out;
  }

  // The 32-byte encoding: y little-endian, the low bit of x in the top bit.
  Encoded Encode(gcry_mpi_point_t point) const {
    Mpi x = NewMpi(), y = NewMpi();
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, ctx_.get()) != 0) {
      Fail("a point has no affine coordinates");
    }
    gcry_mpi_mod(x.get(), x.get(), p_.get());
    gcry_mpi_mod(y.get(), y.get(), p_.get());
    Encoded out = ToLittleEndian(y.get());
    if (gcry_mpi_test_bit(x.get(), 0)) out[31] |= 0x80;
    return out;
  }

  // The point whose encoding is `bytes`, or null when there is none: y not
  // below p, (y^2 - 1)/(d y^2 + 1) without a square root, or x = 0 with the
  // sign bit set.
  Point Decode(const uint8_t* bytes) const {
    Encoded le;
    std::copy(bytes, bytes + le.size(), le.begin());
    const bool xOdd = (le[31] & 0x80) != 0;
    le[31] &= 0x7F;
    const Mpi y = FromLittleEndian(le.data(), le.size());
    if (gcry_mpi_cmp(y.get(), p_.get()) >= 0) return nullptr;

    const gcry_mpi_t p = p_.get();
    Mpi yy = NewMpi(), u = NewMpi(), v = NewMpi(), xx = NewMpi(), x = NewMpi(), t = NewMpi();
    gcry_mpi_mulm(yy.get(), y.get(), y.get(), p);
    gcry_mpi_subm(u.get(), yy.get(), one_.get(), p);  // y^2 - 1
    gcry_mpi_mulm(v.get(), d_.get(), yy.get(), p);
    gcry_mpi_addm(v.get(), v.get(), one_.get(), p);  // d y^2 + 1, never 0: d is not a square
    if (!gcry_mpi_invm(v.get(), v.get(), p)) return nullptr;
    gcry_mpi_mulm(xx.get(), u.get(), v.get(), p);  // x^2

    // With p = 5 mod 8, a root of x^2 (if any) is x^2^((p+3)/8) or that
    // times sqrt(-1).
    gcry_mpi_powm(x.get(), xx.get(), rootExponent_.get(), p);
    gcry_mpi_mulm(t.get(), x.get(), x.get(), p);
    if (gcry_mpi_cmp(t.get(), xx.get()) != 0) {
      gcry_mpi_addm(t.get(), t.get(), xx.get(), p);
      if (gcry_mpi_cmp_ui(t.get(), 0) != 0) return nullptr;
      gcry_mpi_mulm(x.get(), x.get(), sqrtMinusOne_.get(), p);
    }
    if (gcry_mpi_cmp_ui(x.get(), 0) == 0 && xOdd) return nullptr;
    if ((gcry_mpi_test_bit(x.get(), 0) != 0) != xOdd) gcry_mpi_sub(x.get(), p, x.get());
    return Point(gcry_mpi_point_set(nullptr, x.get(), y.get(), one_.get()));
  }

  // The little-endian number in `bytes` reduced mod L; in a secret number
  // when it derives from the private key.
  Mpi ScalarMod(const uint8_t* bytes, size_t size, bool secret) const {
    const Mpi n = FromLittleEndian(bytes, size);
    Mpi out = secret ? NewSecretMpi() : NewMpi();
    gcry_mpi_mod(out.get(), n.get(), l_.get());
    return out;
  }

 private:
  Ctx ctx_;
  Mpi p_, l_;
  Point base_;
  Mpi one_ = NewMpi(), d_ = NewMpi(), sqrtMinusOne_ = NewMpi(), rootExponent_ = NewMpi();
};

// The secret scalar a (clamped, reduced mod L: B has order L) and the
// prefix, both from SHA-512(seed).
class ExpandedKey {
 public:
  ExpandedKey(const Curve& curve, const Seed& seed)
      : hash_(Sha512().Add(seed.data(), seed.size()).Finish()) {
    Encoded clamped;
    std::copy(hash_.begin(), hash_.begin() + 32, clamped.begin());
    clamped[0] &= 0xF8;
    clamped[31] &= 0x7F;
    clamped[31] |= 0x40;
    a_ = curve.ScalarMod(clamped.data(), clamped.size(), true);
    Wipe(clamped.data(), clamped.size());
  }
  ExpandedKey(const ExpandedKey&) = delete;
  ExpandedKey& operator=(const ExpandedKey&) = delete;
  ~ExpandedKey() { Wipe(hash_.data(), hash_.size()); }

  gcry_mpi_t A() const { return a_.get(); }
  const uint8_t* Prefix() const { return hash_.data() + 32; }

 private:
  Digest hash_;
  Mpi a_;
};

}  // namespace

void InitCrypto() {
  static const bool done = [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    return true;
  }();
  (void)done;
}

PublicKey Ed25519PublicKey(const Seed& seed) {
  InitCrypto();
  const Curve curve;
  const ExpandedKey key(curve, seed);
  return curve.Encode(curve.Mul(key.A(), curve.Base()).get());
}

Signature SignEd25519(const Seed& seed, std::string_view message) {
  InitCrypto();
  const Curve curve;
  const ExpandedKey key(curve, seed);
  const Encoded publicKey = curve.Encode(curve.Mul(key.A(), curve.Base()).get());

  // r = SHA-512(prefix || M) mod L, R = [r]B.
  Digest digest = Sha512().Add(key.Prefix(), 32).Add(message).Finish();
  const Mpi r = curve.ScalarMod(digest.data(), digest.size(), true);
  Wipe(digest.data(), digest.size());
  const Encoded encodedR = curve.Encode(curve.Mul(r.get(), curve.Base()).get());

  // k = SHA-512(R || A || M) mod L, S = (r + k a) mod L.
  digest = Sha512().Add(encodedR.data(), 32).Add(publicKey.data(), 32).Add(message).Finish();
  const Mpi k = curve.ScalarMod(digest.data(), digest.size(), false);
  const Mpi s = NewSecretMpi();
  gcry_mpi_mulm(s.get(), k.get(), key.A(), curve.Order());
  gcry_mpi_addm(s.get(), s.get(), r.get(), curve.Order());

  Signature out;
  std::copy(encodedR.begin(), encodedR.end(), out.begin());
  const Encoded encodedS = ToLittleEndian(s.get());
  std::copy(encodedS.begin(), encodedS.end(), out.begin() + 32);
  return out;
}

bool VerifyEd25519(const PublicKey& key, std::string_view message, const Signature& signature) {
  InitCrypto();
  try {
    const Curve curve;
    const Mpi s = FromLittleEndian(signature.data() + 32, 32);
    if (gcry_mpi_cmp(s.get(), curve.Order()) >= 0) return false;
    const Point a = curve.Decode(key.data());
    const Point r = curve.Decode(signature.data());
    if (!a || !r) return false;

    // k = SHA-512(R || A || M) mod L: the one pass over the message.
    const Digest digest =
        Sha512().Add(signature.data(), 32).Add(key.data(), key.size()).Add(message).Finish();
    const Mpi k = curve.ScalarMod(digest.data(), digest.size(), false);

    const Point left = curve.Mul(s.get(), curve.Base());
    const Point right = curve.Add(r.get(), curve.Mul(k.get(), a.get()).get());
    return curve.Encode(left.get()) == curve.Encode(right.get());
  } catch (const Failure&) {
    return false;  // libgcrypt could not do its part: nothing is accepted
  }
}

}  // namespace lumo::package
