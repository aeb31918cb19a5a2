#include "update/launcher_signature.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace update {

namespace {

bool StartSodium() {
  static const bool started = sodium_init() >= 0;
  return started;
}

static_assert(kPublicKeySize == crypto_sign_PUBLICKEYBYTES);
static_assert(kSecretKeySize == crypto_sign_SECRETKEYBYTES);
static_assert(kSignatureSize == crypto_sign_BYTES);

}  // namespace

bool ParseHexBytes(std::string_view text, std::span<uint8_t> out) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.size() != 2 * out.size()) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t byte = 0;
    for (char c : text.substr(2 * i, 2)) {
      uint8_t nibble;
      if (c >= '0' && c <= '9')
        nibble = static_cast<uint8_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        nibble = static_cast<uint8_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        nibble = static_cast<uint8_t>(c - 'A' + 10);
      else
        return false;
      byte = static_cast<uint8_t>(byte << 4 | nibble);
    }
    out[i] = byte;
  }
  return true;
}

std::optional<PublicKey> ParsePublicKeyHex(std::string_view text) {
  PublicKey key{};
  if (!ParseHexBytes(text, key)) return std::nullopt;
  return key;
}

const char* UpdateKeyProblem(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return kNoUpdateKeyText;
  const std::optional<PublicKey> key = ParsePublicKeyHex(text);
  if (!key) return "updatePublicKey is not 64 hexadecimal digits";
  // 64 digits that are no curve point verify nothing.
  if (!StartSodium() || crypto_core_ed25519_is_valid_point(key->data()) != 1)
    return "updatePublicKey is not an Ed25519 public key";
  return nullptr;
}

PublicKey PublicKeyOf(const SecretKey& secret_key) {
  PublicKey key{};
  crypto_sign_ed25519_sk_to_pk(key.data(), secret_key.data());
  return key;
}

void WipeSecretKey(SecretKey& secret_key) {
  sodium_memzero(secret_key.data(), secret_key.size());
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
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
  if (signature.size() != kSignatureSize || !StartSodium()) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

const char* SignatureCheckText(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kValid:
      return "valid signature";
    case SignatureCheck::kNoSignature:
      return "no signature";
    case SignatureCheck::kUnreadable:
      return "download unreadable";
    case SignatureCheck::kBadSignature:
      return "bad signature";
  }
  return "?";
}

SignatureCheck VerifyFileSignature(const std::string& path, std::span<const uint8_t> signature,
                                   const PublicKey& public_key) {
  if (signature.size() != kSignatureSize) return SignatureCheck::kNoSignature;
  std::ifstream in(path, std::ios::binary);
  if (!in) return SignatureCheck::kUnreadable;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) return SignatureCheck::kUnreadable;
  return VerifyDetached(bytes, signature, public_key) ? SignatureCheck::kValid
                                                      : SignatureCheck::kBadSignature;
}

}  // namespace update
