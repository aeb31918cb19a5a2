#pragma once
// One fuzz input for each parser of outside input (the file server's, the
// configuration package's, the update flow's, the movie channel's and the
// IP-echo page's), with the properties every input must keep. Shared by the libFuzzer targets and
// the regression test that replays the inputs they found, so both check the same things.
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

// ---- config (config_inputs.cc) ----

// A settings file ("config/cg.txt") loaded from memory and read into the
// settings model.
std::string CheckSettingsFile(const uint8_t* data, size_t size);
// A zip archive: the configuration package or a downloaded dictionary
// archive.
std::string CheckZipArchive(const uint8_t* data, size_t size);
// A program file: where its image ends and the appended package starts.
std::string CheckPackageFinder(const uint8_t* data, size_t size);

// ---- update (update_inputs.cc) ----

// The game site's start-data answer (XML).
std::string CheckStartData(const uint8_t* data, size_t size);
// The published version file.
std::string CheckVersionFile(const uint8_t* data, size_t size);
// The update public key's hexadecimal text (first byte: the byte count
// ParseHexBytes is asked for).
std::string CheckUpdateKey(const uint8_t* data, size_t size);

// ---- flash (invoke_inputs.cc) ----

// A request from the movie to the host (UTF-16, two bytes per unit), and
// the request a player writes for texts taken from the same bytes.
std::string CheckInvokeFromMovie(const uint8_t* data, size_t size);
// A request from the host to the movie as the player side reads it
// (UTF-16), and the request the host builds for a text taken from the same
// bytes (first four bytes: the command code).
std::string CheckInvokeToMovie(const uint8_t* data, size_t size);

// ---- gamewindow (ip_echo_inputs.cc) ----

// The IP-echo page's text.
std::string CheckIpEcho(const uint8_t* data, size_t size);

}  // namespace fuzz_inputs
