#pragma once
// Drives the session protocol without a network, for fuzzing: the input is
// what a peer sends, the result what the connection sent back.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fileserver {

// Feeds `data` to a protocol connection in pieces (the first byte chooses
// the piece size, so the fuzzer explores splits too), running a work pass
// after each piece and two more at the end. The connection greets, reads
// every field of commands 1 and 2, and answers command 2 with a failure
// reply that echoes what it read. Returns the bytes it sent.
std::string DriveSessionProtocol(const uint8_t* data, size_t size);

// The origin DriveWebSocketFace allows, and the opening it sends first.
inline constexpr char kFeedOrigin[] = "zkplayer://player";
std::string FeedOpeningRequest();

// The same connection reached through a WebSocket: it is a loopback peer,
// allows kFeedOrigin, receives FeedOpeningRequest() and then `data` (first
// byte: piece size) as the peer's bytes after the opening. Returns the
// bytes it sent, the opening's answer included.
std::string DriveWebSocketFace(const uint8_t* data, size_t size);

}  // namespace fileserver
