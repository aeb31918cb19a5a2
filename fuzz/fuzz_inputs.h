#pragma once
// One fuzz input for each parser of the file server, with the properties
// every input must keep. Shared by the libFuzzer targets and the regression
// test that replays the inputs they found, so both check the same things.
//
// Each returns an empty text when the input passed, otherwise what broke.
// Crashes and sanitizer reports are the other way an input fails.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_inputs {

// Bytes a peer sends on a file-server connection (first byte: piece size).
std::string CheckSessionFrames(const uint8_t* data, size_t size);
// A hash dictionary file (first byte: where the data are split into two
// loads).
std::string CheckHashDictionary(const uint8_t* data, size_t size);
// A key file's text.
std::string CheckKeyFile(const uint8_t* data, size_t size);
// Bytes a peer sends after a WebSocket opening (first byte: piece size);
// the same bytes also go through the frame codec and, as a request head,
// the opening's answer.
std::string CheckWebSocketFrames(const uint8_t* data, size_t size);

}  // namespace fuzz_inputs
