/*
 * Hashes the bytes with SHA-1 through libcrypto's one-shot EVP_Digest and base64-encodes the
 * digest with EVP_EncodeBlock; a failed digest gives an empty string.
 */
#include <openssl/evp.h>

#include "fileserver/sha1_base64.h"

namespace fileserver::websocket {

std::string Sha1Base64(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha1(), nullptr) != 1)
    return {};
  // Room for the base64 of the largest digest plus the NUL that EVP_EncodeBlock writes.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_size));
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
}

}  // namespace fileserver::websocket
