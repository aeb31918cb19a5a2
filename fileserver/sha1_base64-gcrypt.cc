#include <gcrypt.h>

#include <cstdint>

#include "fileserver/sha1_base64.h"

namespace fileserver::websocket {
namespace {

// libgcrypt must be told its version before first use; the hash itself
// needs no secure memory.
bool StartGcrypt() {
  static const bool started = [] {
    if (!gcry_check_version(GCRYPT_VERSION)) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return started;
}

// libgcrypt has no base64 encoder of its own; a digest is a few bytes.
std::string Base64(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(4 * ((size + 2) / 3));
  for (size_t i = 0; i < size; i += 3) {
    const size_t n = size - i < 3 ? size - i : 3;
    uint32_t group = static_cast<uint32_t>(data[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (n > 2) group |= data[i + 2];
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += n > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += n > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace

std::string Sha1Base64(std::string_view bytes) {
  if (!StartGcrypt()) return {};
  uint8_t digest[20];
  static_assert(sizeof digest == 20, "SHA-1 digest size");
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest, bytes.data(), bytes.size());
  return Base64(digest, sizeof digest);
}

}  // namespace fileserver::websocket
