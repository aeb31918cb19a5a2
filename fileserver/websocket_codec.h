#pragma once
// WebSocket frames (RFC 6455, section 5): decoding the frames a peer sends
// and encoding the frames the file server sends. Pure functions over byte
// ranges, no connection state, so they can be tested and fuzzed alone; the
// codec that uses them is SessionCodec.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fileserver::websocket {

// Opcodes.
inline constexpr uint8_t kOpContinuation = 0x0;
inline constexpr uint8_t kOpText = 0x1;
inline constexpr uint8_t kOpBinary = 0x2;
inline constexpr uint8_t kOpClose = 0x8;
inline constexpr uint8_t kOpPing = 0x9;
inline constexpr uint8_t kOpPong = 0xA;

// Close status codes.
inline constexpr uint16_t kCloseNormal = 1000;
inline constexpr uint16_t kCloseProtocolError = 1002;
inline constexpr uint16_t kCloseUnsupportedData = 1003;
inline constexpr uint16_t kCloseTooBig = 1009;
// "No code given": never sent as a code; a close frame without a payload
// stands for it.
inline constexpr uint16_t kCloseNoStatus = 1005;

// Control frames carry at most this much and are never fragmented.
inline constexpr size_t kMaxControlPayload = 125;
// 2 bytes, 8 for a 64-bit length, 4 for a mask key.
inline constexpr size_t kMaxHeaderSize = 14;
// The server's frames are unmasked.
inline constexpr size_t kMaxServerHeaderSize = 10;
// Larger data frames from a peer close the connection with kCloseTooBig.
// The movie's requests are a few hundred bytes; this only bounds what one
// connection can make the server hold while a frame arrives.
inline constexpr uint64_t kMaxFramePayload = 16u << 20;

struct tagFrameHeader {
  bool fin = false;
  uint8_t opcode = 0;
  bool masked = false;
  uint8_t mask[4] = {0, 0, 0, 0};
  uint64_t payload_length = 0;
  // Bytes before the payload.
  size_t header_size = 0;
  // Header and payload.
  uint64_t FrameSize() const { return header_size + payload_length; }
};

enum class DecodeStatus {
  kNeedMore,  // the frame is not complete yet (nothing is wrong so far)
  kFrame,     // a whole frame: header filled in
  kError,     // the peer broke the protocol: close with close_code
};

struct tagDecodeResult {
  DecodeStatus status = DecodeStatus::kNeedMore;
  tagFrameHeader header;
  uint16_t close_code = 0;
};

// Decodes the frame at the start of `bytes`. `masked` is what the peer
// must do: true when decoding a client's frames (which must be masked),
// false for a server's (which must not be). Errors: reserved bits set (no
// extension is ever agreed), unknown opcodes, a fragmented or too long
// control frame, a non-minimal or 64-bit length with its top bit set, the
// wrong masking (kCloseProtocolError); a data frame longer than
// `max_payload` (kCloseTooBig), reported as soon as its header is in.
tagDecodeResult DecodeFrame(std::string_view bytes, bool masked,
                            uint64_t max_payload = kMaxFramePayload);

// XORs `n` bytes with the mask key in place.
void Unmask(char* data, size_t n, const uint8_t (&mask)[4]);

// Writes the header of a final, unmasked frame with `payload_length` bytes
// to `out` (kMaxServerHeaderSize bytes of room) and returns its size.
size_t EncodeServerHeader(uint8_t opcode, uint64_t payload_length, char* out);

// Appends a whole frame to `out`; with `mask` (a client's frame) the
// payload is masked with it.
void AppendFrame(std::string& out, uint8_t opcode, std::string_view payload, bool fin = true,
                 const uint8_t* mask = nullptr);

// The payload of a close frame: the status code, big-endian.
std::string ClosePayload(uint16_t code);
// The status code a close frame's payload carries: 1005 ("none given")
// when it is empty, 0 when it is malformed (one byte) or the code is not
// one a peer may send.
uint16_t ParseClosePayload(std::string_view payload);

}  // namespace fileserver::websocket
