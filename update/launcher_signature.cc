/*
 * Holds the parts of launcher signing that need no crypto library: hex reading and writing of
 * keys, a check of the configured updatePublicKey that returns a log sentence or nullptr, text for
 * each SignatureCheck, and verification of a downloaded file. VerifyFileSignature rejects a
 * signature of the wrong length, then maps the file and gives its bytes to VerifyDetached from the
 * crypto backend. A short signature, an unreadable file and a failed verification each get their
 * own result.
 */
#include "update/launcher_signature.h"

#include "zklib/os/file_mapping.h"

namespace update {

bool ParseHexBytes(std::string_view text, std::span<uint8_t> out) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Blanks are only trimmed at the ends, so a blank between digits fails as a non-hex character. A
  // 32-byte key needs exactly 64 digits.
  if (text.size() != 2 * out.size()) return false;
  // On failure, `out` may already hold the bytes that came before the bad digit.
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
      // The high digit comes first: for "3F" the byte goes 0, then 3, then 3 << 4 | 15 = 63.
      byte = static_cast<uint8_t>(byte << 4 | nibble);
    }
    out[i] = byte;
  }
  return true;
}

std::optional<PublicKey> ParsePublicKeyHex(std::string_view text) {
  PublicKey key{};
  // The key is parsed into a local, so a failed parse never hands back a half-written key.
  if (!ParseHexBytes(text, key)) return std::nullopt;
  return key;
}

const char* UpdateKeyProblem(std::string_view text) {
  // Empty or all-blank text means no key at all and gets its own message, apart from malformed
  // text.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return kNoUpdateKeyText;
  const std::optional<PublicKey> key = ParsePublicKeyHex(text);
  if (!key) return "updatePublicKey is not 64 hexadecimal digits";
  // 64 digits that are no curve point verify nothing.
  if (!IsEd25519PublicKey(*key)) return "updatePublicKey is not an Ed25519 public key";
  return nullptr;
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high nibble comes first: 0xA5 gives "a5".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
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
  // Reached only for a value outside the four enumerators.
  return "?";
}

SignatureCheck VerifyFileSignature(const std::string& path, std::span<const uint8_t> signature,
                                   const PublicKey& public_key) {
  // The length is checked before the file is opened, so a wrong-length .sig gives kNoSignature
  // even when the download is missing.
  if (signature.size() != kSignatureSize) return SignatureCheck::kNoSignature;
  // Mapped, not read into memory (a launcher is megabytes), and opened with
  // a UTF-8 path on every system.
  zklib::os::FileMapping::Error error = zklib::os::FileMapping::Error::kNone;
  const auto file = zklib::os::FileMapping::Open(path, &error);
  if (!file) return SignatureCheck::kUnreadable;
  const std::span<const uint8_t> bytes(file->Data(), file->Size());
  // Only a verified signature yields kValid. Any failure of VerifyDetached, including a library
  // that cannot start, is reported as kBadSignature.
  return VerifyDetached(bytes, signature, public_key) ? SignatureCheck::kValid
                                                      : SignatureCheck::kBadSignature;
}

}  // namespace update
