#include <gcrypt.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>

#include "update/launcher_signature.h"

namespace update {
namespace {

// libgcrypt must be told its version before first use. Its secure memory
// is not used (Windows cannot lock it); secrets here are wiped by hand.
bool StartGcrypt() {
  static const bool started = [] {
    if (!gcry_check_version(GCRYPT_VERSION)) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return started;
}

struct SexpFree {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
struct MpiFree {
  void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
struct PointFree {
  void operator()(gcry_mpi_point_t p) const { gcry_mpi_point_release(p); }
};
struct ContextFree {
  void operator()(gcry_ctx_t c) const { gcry_ctx_release(c); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpFree>;
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiFree>;
using Point = std::unique_ptr<std::remove_pointer_t<gcry_mpi_point_t>, PointFree>;
using Context = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, ContextFree>;

template <typename... Args>
Sexp Build(const char* format, Args... args) {
  gcry_sexp_t s = nullptr;
  if (gcry_sexp_build(&s, nullptr, format, args...) != 0) return nullptr;
  return Sexp(s);
}

constexpr int kKeyBytes = static_cast<int>(kPublicKeySize);
constexpr const char kPublicKeyFormat[] = "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))";

// The y coordinate (the key with its sign bit cleared) is below the field's
// prime 2^255 - 19: one encoding per point.
bool IsCanonical(const PublicKey& key) {
  if ((key[31] & 0x7f) != 0x7f) return true;
  for (int i = 30; i > 0; --i) {
    if (key[i] != 0xff) return true;
  }
  return key[0] < 0xed;
}

// s (the signature's second half, little-endian) is below the group order
// L = 2^252 + 27742317777372353535851937790883648493, as libsodium requires;
// s + L would verify as well otherwise.
bool IsReducedScalar(const uint8_t* s) {
  static constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                         0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;
}

// Ed25519 itself (RFC 8032) is written here on libgcrypt's curve
// arithmetic and SHA-512 rather than through its EdDSA S-expressions: an
// S-expression holds at most 65535 bytes in one element, and a launcher to
// verify is megabytes.
struct HashFree {
  void operator()(gcry_md_hd_t h) const { gcry_md_close(h); }
};
using Hash = std::unique_ptr<std::remove_pointer_t<gcry_md_hd_t>, HashFree>;

// SHA-512 of the concatenated parts, reduced modulo `order`.
Mpi HashToScalar(std::initializer_list<std::span<const uint8_t>> parts, gcry_mpi_t order) {
  gcry_md_hd_t raw = nullptr;
  if (gcry_md_open(&raw, GCRY_MD_SHA512, 0) != 0) return nullptr;
  const Hash hash(raw);
  for (const auto& part : parts) gcry_md_write(hash.get(), part.data(), part.size());
  const unsigned char* digest = gcry_md_read(hash.get(), GCRY_MD_SHA512);
  if (!digest) return nullptr;
  // The digest is a little-endian number; gcry_mpi_scan reads big-endian.
  uint8_t big_endian[64];
  for (int i = 0; i < 64; ++i) big_endian[i] = digest[63 - i];
  gcry_mpi_t value = nullptr;
  if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, big_endian, sizeof big_endian, nullptr) != 0)
    return nullptr;
  Mpi scalar(value);
  gcry_mpi_mod(scalar.get(), scalar.get(), order);
  return scalar;
}

Mpi FromLittleEndian(const uint8_t* bytes, size_t size) {
  uint8_t big_endian[64];
  if (size > sizeof big_endian) return nullptr;
  for (size_t i = 0; i < size; ++i) big_endian[i] = bytes[size - 1 - i];
  gcry_mpi_t value = nullptr;
  if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, big_endian, size, nullptr) != 0) return nullptr;
  return Mpi(value);
}

bool ToLittleEndian(gcry_mpi_t value, uint8_t* out, size_t size) {
  uint8_t big_endian[64];
  size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, big_endian, sizeof big_endian, &written, value) != 0 ||
      written > size) {
    return false;
  }
  std::memset(out, 0, size);
  for (size_t i = 0; i < written; ++i) out[i] = big_endian[written - 1 - i];
  return true;
}

// The curve's base point and group order in one libgcrypt context.
struct Curve {
  Context context;
  Point base;
  Mpi order;

  bool Open() {
    gcry_ctx_t raw = nullptr;
    if (gcry_mpi_ec_new(&raw, nullptr, "Ed25519") != 0) return false;
    context.reset(raw);
    base.reset(gcry_mpi_ec_get_point("g", context.get(), 1));
    order.reset(gcry_mpi_ec_get_mpi("n", context.get(), 1));
    return base && order;
  }

  // RFC 8032's encoding: y little-endian, the low bit of x on top.
  bool Encode(gcry_mpi_point_t point, uint8_t out[32]) const {
    const Mpi x(gcry_mpi_new(0));
    const Mpi y(gcry_mpi_new(0));
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, context.get()) != 0 ||
        !ToLittleEndian(y.get(), out, 32)) {
      return false;
    }
    if (gcry_mpi_test_bit(x.get(), 0)) out[31] |= 0x80;
    return true;
  }

  // [scalar] base, encoded.
  bool EncodeMultiple(gcry_mpi_t scalar, uint8_t out[32]) const {
    const Point point(gcry_mpi_point_new(0));
    gcry_mpi_ec_mul(point.get(), scalar, base.get(), context.get());
    return Encode(point.get(), out);
  }
};

// The secret scalar a (clamped) and the nonce prefix from a seed.
struct ExpandedSeed {
  uint8_t scalar[32];
  uint8_t prefix[32];
  ~ExpandedSeed() { ::SecureZeroMemory(this, sizeof *this); }
};

void Expand(const uint8_t* seed, ExpandedSeed& out) {
  uint8_t digest[64];
  gcry_md_hash_buffer(GCRY_MD_SHA512, digest, seed, 32);
  std::memcpy(out.scalar, digest, 32);
  std::memcpy(out.prefix, digest + 32, 32);
  ::SecureZeroMemory(digest, sizeof digest);
  out.scalar[0] &= 248;
  out.scalar[31] &= 127;
  out.scalar[31] |= 64;
}

// The points of small order (dividing 8), by their y coordinate: the sign
// bit does not matter. libgcrypt's arithmetic is not asked about them at
// all (some of them trip its internal checks).
bool HasSmallOrder(const PublicKey& key) {
  static constexpr uint8_t kSmallOrderY[][32] = {
      {0},
      {1},
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
       0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
       0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
       0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
       0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
  };
  PublicKey y = key;
  y[31] &= 0x7f;
  for (const auto& small : kSmallOrderY) {
    if (std::memcmp(y.data(), small, y.size()) == 0) return true;
  }
  return false;
}

}  // namespace

bool IsEd25519PublicKey(const PublicKey& key) {
  if (!StartGcrypt() || !IsCanonical(key) || HasSmallOrder(key)) return false;
  const Sexp sexp = Build(kPublicKeyFormat, kKeyBytes, key.data());
  gcry_ctx_t raw = nullptr;
  // Fails for bytes that decode to no point of the curve.
  if (!sexp || gcry_mpi_ec_new(&raw, sexp.get(), nullptr) != 0) return false;
  const Context context(raw);
  const Point q(gcry_mpi_ec_get_point("q", context.get(), 1));
  const Mpi order(gcry_mpi_ec_get_mpi("n", context.get(), 1));
  if (!q || !order || !gcry_mpi_ec_curve_point(q.get(), context.get())) return false;

  const Mpi x(gcry_mpi_new(0));
  const Mpi y(gcry_mpi_new(0));
  // The neutral element (0, 1) of the Edwards curve.
  auto neutral = [&](gcry_mpi_point_t p) {
    if (gcry_mpi_ec_get_affine(x.get(), y.get(), p, context.get()) != 0) return true;
    return gcry_mpi_cmp_ui(x.get(), 0) == 0 && gcry_mpi_cmp_ui(y.get(), 1) == 0;
  };
  // In the prime-order subgroup: order * q is neutral (q itself is not, as
  // it has no small order).
  const Point multiple(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(multiple.get(), order.get(), q.get(), context.get());
  return neutral(multiple.get()) && !neutral(q.get());
}

PublicKey PublicKeyOf(const SecretKey& secret_key) {
  PublicKey key{};
  std::memcpy(key.data(), secret_key.data() + (kSecretKeySize - kPublicKeySize), key.size());
  return key;
}

void WipeSecretKey(SecretKey& secret_key) {
  ::SecureZeroMemory(secret_key.data(), secret_key.size());
}

bool GenerateKeyPair(PublicKey& public_key, SecretKey& secret_key) {
  Curve curve;
  if (!StartGcrypt() || !curve.Open()) return false;
  const size_t seed_bytes = kSecretKeySize - kPublicKeySize;
  gcry_randomize(secret_key.data(), seed_bytes, GCRY_VERY_STRONG_RANDOM);
  ExpandedSeed expanded;
  Expand(secret_key.data(), expanded);
  const Mpi a = FromLittleEndian(expanded.scalar, 32);
  // The secret key is the seed followed by the public key, as libsodium
  // lays it out.
  if (!a || !curve.EncodeMultiple(a.get(), public_key.data())) {
    WipeSecretKey(secret_key);
    return false;
  }
  std::memcpy(secret_key.data() + seed_bytes, public_key.data(), kPublicKeySize);
  return true;
}

bool SignDetached(std::span<const uint8_t> message, const SecretKey& secret_key,
                  Signature& signature) {
  Curve curve;
  if (!StartGcrypt() || !curve.Open()) return false;
  const std::span<const uint8_t> public_key(secret_key.data() + 32, kPublicKeySize);
  ExpandedSeed expanded;
  Expand(secret_key.data(), expanded);
  const Mpi a = FromLittleEndian(expanded.scalar, 32);
  const Mpi r = HashToScalar({expanded.prefix, message}, curve.order.get());
  if (!a || !r || !curve.EncodeMultiple(r.get(), signature.data())) return false;
  const std::span<const uint8_t> encoded_r(signature.data(), 32);
  const Mpi h = HashToScalar({encoded_r, public_key, message}, curve.order.get());
  if (!h) return false;
  // S = r + h * a (mod the group order)
  const Mpi s(gcry_mpi_new(0));
  gcry_mpi_mulm(s.get(), h.get(), a.get(), curve.order.get());
  gcry_mpi_addm(s.get(), s.get(), r.get(), curve.order.get());
  return ToLittleEndian(s.get(), signature.data() + 32, 32);
}

bool VerifyDetached(std::span<const uint8_t> message, std::span<const uint8_t> signature,
                    const PublicKey& public_key) {
  if (signature.size() != kSignatureSize || !StartGcrypt()) return false;
  // As with libsodium: a key that is no usable point, or an s not reduced
  // below the group order, never verifies.
  if (!IsEd25519PublicKey(public_key) || !IsReducedScalar(signature.data() + 32)) return false;
  Curve curve;
  if (!curve.Open()) return false;
  const Mpi key_value(gcry_mpi_set_opaque_copy(nullptr, public_key.data(), 256));
  const Point key(gcry_mpi_point_new(0));
  if (!key_value || gcry_mpi_ec_decode_point(key.get(), key_value.get(), curve.context.get()) != 0)
    return false;
  const std::span<const uint8_t> encoded_r = signature.first(32);
  const Mpi h = HashToScalar({encoded_r, public_key, message}, curve.order.get());
  const Mpi s = FromLittleEndian(signature.data() + 32, 32);
  if (!h || !s) return false;
  // [s]B - [h]A must be R, byte for byte; -[h]A is [order - h]A, the key
  // lying in the prime-order subgroup.
  const Mpi minus_h(gcry_mpi_new(0));
  gcry_mpi_sub(minus_h.get(), curve.order.get(), h.get());
  const Point sb(gcry_mpi_point_new(0));
  const Point ha(gcry_mpi_point_new(0));
  const Point sum(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(sb.get(), s.get(), curve.base.get(), curve.context.get());
  gcry_mpi_ec_mul(ha.get(), minus_h.get(), key.get(), curve.context.get());
  gcry_mpi_ec_add(sum.get(), sb.get(), ha.get(), curve.context.get());
  uint8_t check[32];
  if (!curve.Encode(sum.get(), check)) return false;
  return std::memcmp(check, encoded_r.data(), sizeof check) == 0;
}

}  // namespace update
