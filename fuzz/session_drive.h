#pragma once
// Drives the session codec without a connection, for fuzzing: the input is
// what a peer sends, the result what the codec queued in reply.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_inputs {

// Feeds `data` to a session codec in pieces (the first byte chooses the
// piece size, so the fuzzer explores splits too), decoding after each piece
// and sending what was queued, as a connection's passes would. The session
// greets, reads every field of commands 1 and 2, and answers command 2 with
// a failure reply that echoes what it read. Returns the bytes it sent.
std::string DriveSessionProtocol(const uint8_t* data, size_t size);

// The origin DriveWebSocketFace allows, and the opening it sends first.
inline constexpr char kFeedOrigin[] = "zkplayer://player";
std::string FeedOpeningRequest();

// The same session reached through a WebSocket: the peer is on loopback,
// kFeedOrigin is allowed, the codec receives FeedOpeningRequest() and then
// `data` (first byte: piece size) as the peer's bytes after the opening.
// Returns the bytes it sent, the opening's answer included.
std::string DriveWebSocketFace(const uint8_t* data, size_t size);

}  // namespace fuzz_inputs
