#pragma once
// Ed25519 signatures of launcher builds: libsodium
// (launcher_signature-sodium.cc), or libgcrypt in the Windows build
// (launcher_signature-gcrypt.cc); the rest is launcher_signature.cc.
//
// The operator signs each published launcher with a secret key
// (launcher-sign); the matching public key travels in the configuration as
// `updatePublicKey` (64 hexadecimal digits). A downloaded launcher is
// installed only when its detached signature, published beside it as
// "<exeUrl>.sig" (the 64 raw signature bytes), verifies with that key.
//
// Stateless; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace update {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSecretKeySize = 64;
inline constexpr size_t kSignatureSize = 64;

using PublicKey = std::array<uint8_t, kPublicKeySize>;
using SecretKey = std::array<uint8_t, kSecretKeySize>;
using Signature = std::array<uint8_t, kSignatureSize>;

// Exactly 2 * out.size() hexadecimal digits (either case; blanks and line
// ends around them ignored) into `out`. False for anything else.
bool ParseHexBytes(std::string_view text, std::span<uint8_t> out);
// The public key written as 64 hexadecimal digits. nullopt for anything
// else.
std::optional<PublicKey> ParsePublicKeyHex(std::string_view text);
// Why `updatePublicKey` cannot check any download, in the words the
// self-update logs; nullptr for a usable key. launcher-pack refuses a
// configuration with such a key (other than an empty one), since every
// update of its launchers would be refused.
const char* UpdateKeyProblem(std::string_view text);
inline constexpr char kNoUpdateKeyText[] = "no updatePublicKey is configured";
// Lower-case hexadecimal.
std::string ToHex(std::span<const uint8_t> bytes);
// True for a canonical encoding of a point of the curve's prime-order
// subgroup other than the neutral element: the keys a signature can be
// checked with.
bool IsEd25519PublicKey(const PublicKey& key);
// The public half of a secret key (the seed followed by the public key).
PublicKey PublicKeyOf(const SecretKey& secret_key);
// Overwrites a secret key so that no copy stays in memory.
void WipeSecretKey(SecretKey& secret_key);

// A fresh key pair. False when the crypto library cannot start.
bool GenerateKeyPair(PublicKey& public_key, SecretKey& secret_key);
// Detached signature of `message`.
bool SignDetached(std::span<const uint8_t> message, const SecretKey& secret_key,
                  Signature& signature);
// True when `signature` (exactly kSignatureSize bytes) is a valid signature
// of `message` by `public_key`.
bool VerifyDetached(std::span<const uint8_t> message, std::span<const uint8_t> signature,
                    const PublicKey& public_key);

// Why a downloaded launcher was accepted or refused.
enum class SignatureCheck {
  kValid,
  kNoSignature,   // the signature file is not kSignatureSize bytes
  kUnreadable,    // the downloaded file cannot be read whole
  kBadSignature,  // the signature does not verify
};
const char* SignatureCheckText(SignatureCheck check);

// Verifies the file at `path` as it lies on disk, so what is installed is
// exactly what was checked.
SignatureCheck VerifyFileSignature(const std::string& path, std::span<const uint8_t> signature,
                                   const PublicKey& public_key);

}  // namespace update
