/*
 * Implements the header's Ed25519 operations with libsodium. IsEd25519PublicKey, GenerateKeyPair,
 * SignDetached and VerifyDetached first call StartSodium, then pass the fixed-size arrays to the
 * matching libsodium call and turn its 0 result into true.
 */
#include <sodium.h>

#include "update/launcher_signature.h"

namespace update {
namespace {

bool StartSodium() {
  // sodium_init returns 0 on first success and 1 when already initialised, so both count as
  // started. The static local runs it once per process, even with threads.
  static const bool started = sodium_init() >= 0;
  return started;
}

// Because the array sizes equal libsodium's, pointers are passed without lengths.
static_assert(kPublicKeySize == crypto_sign_PUBLICKEYBYTES);
static_assert(kSecretKeySize == crypto_sign_SECRETKEYBYTES);
static_assert(kSignatureSize == crypto_sign_BYTES);

}  // namespace

bool IsEd25519PublicKey(const PublicKey& key) {
  return StartSodium() && crypto_core_ed25519_is_valid_point(key.data()) == 1;
}

PublicKey PublicKeyOf(const SecretKey& secret_key) {
  PublicKey key{};
  crypto_sign_ed25519_sk_to_pk(key.data(), secret_key.data());
  return key;
}

void WipeSecretKey(SecretKey& secret_key) {
  sodium_memzero(secret_key.data(), secret_key.size());
}

bool GenerateKeyPair(PublicKey& public_key, SecretKey& secret_key) {
  if (!StartSodium()) return false;
  return crypto_sign_keypair(public_key.data(), secret_key.data()) == 0;
}

bool SignDetached(std::span<const uint8_t> message, const SecretKey& secret_key,
                  Signature& signature) {
  if (!StartSodium()) return false;
  return crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                              secret_key.data()) == 0;
}

bool VerifyDetached(std::span<const uint8_t> message, std::span<const uint8_t> signature,
                    const PublicKey& public_key) {
  // The length is checked first because crypto_sign_verify_detached reads exactly
  // crypto_sign_BYTES from the pointer.
  if (signature.size() != kSignatureSize || !StartSodium()) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

}  // namespace update
