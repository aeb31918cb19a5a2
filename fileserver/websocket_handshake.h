#pragma once
// The WebSocket opening handshake (RFC 6455, section 4) as the file server
// answers it: the client's HTTP request head in, the HTTP response out.
// Pure functions, like the frame codec beside them.
//
// Only a web page of the configured origin, connecting from this machine,
// may open a WebSocket: any other page open in a browser could otherwise
// use the local file server.

#include <cstddef>
#include <string>
#include <string_view>

namespace fileserver::websocket {

// A request head (request line, header lines and the blank line) longer
// than this is refused.
inline constexpr size_t kMaxRequestHead = 8192;

// Where the head at the start of `bytes` ends (just after its blank line),
// or 0 while it has not ended. Only the first kMaxRequestHead bytes are
// searched.
size_t FindRequestHeadEnd(std::string_view bytes);

enum class OpeningVerdict {
  kAccepted,    // 101 Switching Protocols: frames follow
  kBadRequest,  // 400: not a well-formed version-13 WebSocket opening
  kForbidden,   // 403: a foreign origin, no origin, or not from loopback
};

struct tagOpeningAnswer {
  OpeningVerdict verdict = OpeningVerdict::kBadRequest;
  // The whole HTTP response, to be sent as it is.
  std::string response;
};

// Answers the request head `head` (through its blank line). Accepted when
// it is a GET over HTTP/1.1 with "Upgrade: websocket", a Connection header
// listing "upgrade", "Sec-WebSocket-Version: 13" and a well-formed
// Sec-WebSocket-Key, from a loopback peer, with an Origin header equal to
// `allowed_origin` byte for byte. An empty `allowed_origin` refuses every
// opening. The subprotocol "binary" is agreed when the client offers it;
// no other is.
tagOpeningAnswer AnswerOpening(std::string_view head, std::string_view allowed_origin,
                               bool peer_is_loopback);

// The 400 answer, also for a head that never ends within kMaxRequestHead.
std::string BadRequestResponse();

// Sec-WebSocket-Accept for a Sec-WebSocket-Key: base64 of the SHA-1 of the
// key followed by the protocol's fixed GUID.
std::string ComputeAcceptKey(std::string_view key);

}  // namespace fileserver::websocket
