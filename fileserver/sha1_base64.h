#pragma once
// base64 of the SHA-1 digest of some bytes (the WebSocket accept key), from
// the system's crypto library: OpenSSL's libcrypto (sha1_base64-openssl.cc)
// or, in the Windows build, libgcrypt (sha1_base64-gcrypt.cc).

#include <string>
#include <string_view>

namespace fileserver::websocket {

// Empty when the crypto library fails. Any thread.
std::string Sha1Base64(std::string_view bytes);

}  // namespace fileserver::websocket
