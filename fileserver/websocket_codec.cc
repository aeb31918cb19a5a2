/*
 * Decodes frame headers from a byte range and encodes frames, as stateless functions. DecodeFrame
 * reads only the header and checks it: it returns kNeedMore until the header and the whole payload
 * are present, kError with a close code when a rule is broken, and kFrame otherwise. It leaves the
 * payload to the caller, which unmasks it with Unmask. Sending goes through AppendFrame, which
 * builds the header with EncodeServerHeader. Close frames carry a big-endian status code that
 * ClosePayload writes and ParseClosePayload checks.
 */
#include "fileserver/websocket_codec.h"

namespace fileserver::websocket {
namespace {

constexpr uint8_t kFinBit = 0x80;
constexpr uint8_t kReservedBits = 0x70;
constexpr uint8_t kOpcodeBits = 0x0F;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kLengthBits = 0x7F;
constexpr uint8_t kLength16 = 126;
constexpr uint8_t kLength64 = 127;

// Control opcodes are 0x8 to 0xF, so bit 3 alone tells them from data opcodes.
bool IsControl(uint8_t opcode) {
  return (opcode & 0x8) != 0;
}

bool IsKnownOpcode(uint8_t opcode) {
  switch (opcode) {
    case kOpContinuation:
    case kOpText:
    case kOpBinary:
    case kOpClose:
    case kOpPing:
    case kOpPong:
      return true;
    default:
      return false;
  }
}

tagDecodeResult Error(uint16_t code) {
  tagDecodeResult result;
  result.status = DecodeStatus::kError;
  result.close_code = code;
  return result;
}

uint8_t Byte(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]);
}

}  // namespace

tagDecodeResult DecodeFrame(std::string_view bytes, bool masked, uint64_t max_payload) {
  tagDecodeResult result;
  // With fewer than two bytes the default result is kNeedMore.
  if (bytes.size() < 2) return result;
  const uint8_t first = Byte(bytes, 0);
  const uint8_t second = Byte(bytes, 1);
  tagFrameHeader& header = result.header;
  header.fin = (first & kFinBit) != 0;
  header.opcode = first & kOpcodeBits;
  header.masked = (second & kMaskBit) != 0;
  // The masking must match what the caller expects of the peer, so a client's unmasked frame is
  // refused here.
  if ((first & kReservedBits) != 0 || !IsKnownOpcode(header.opcode) || header.masked != masked)
    return Error(kCloseProtocolError);

  const uint8_t length7 = second & kLengthBits;
  size_t at = 2;
  // Example: a 300-byte payload arrives as 126 followed by 0x01 0x2C, so the header takes 4 bytes
  // before any mask.
  if (length7 == kLength16) {
    if (bytes.size() < at + 2) return result;
    header.payload_length = uint64_t{Byte(bytes, 2)} << 8 | Byte(bytes, 3);
    at += 2;
    // A 16-bit length below 126 could have fit in the 7 bits, so it is not minimal and is refused.
    if (header.payload_length < kLength16) return Error(kCloseProtocolError);
  } else if (length7 == kLength64) {
    if (bytes.size() < at + 8) return result;
    for (size_t i = 0; i < 8; ++i)
      header.payload_length = header.payload_length << 8 | Byte(bytes, at + i);
    at += 8;
    // The 64-bit form must carry more than 0xFFFF bytes and keep its top bit clear.
    if (header.payload_length >> 63 != 0 || header.payload_length <= 0xFFFF)
      return Error(kCloseProtocolError);
  } else {
    header.payload_length = length7;
  }

  // Control frames are checked against their own limit; only data frames are checked against
  // `max_payload`.
  if (IsControl(header.opcode)) {
    if (!header.fin || header.payload_length > kMaxControlPayload)
      return Error(kCloseProtocolError);
  } else if (header.payload_length > max_payload) {
    return Error(kCloseTooBig);
  }

  // The mask key comes after the extended length, so `at` points past it before `header_size` is
  // set.
  if (header.masked) {
    if (bytes.size() < at + 4) return result;
    for (size_t i = 0; i < 4; ++i) header.mask[i] = Byte(bytes, at + i);
    at += 4;
  }
  header.header_size = at;
  // Here `at` is never past the end of `bytes`, so this subtraction cannot wrap.
  if (bytes.size() - at < header.payload_length) return result;
  result.status = DecodeStatus::kFrame;
  return result;
}

void Unmask(char* data, size_t n, const uint8_t (&mask)[4]) {
  // The key repeats every four bytes through `i & 3`, and XOR undoes itself, so the same call
  // masks and unmasks.
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(data[i] ^ mask[i & 3]);
}

// Example: 70000 bytes give 127 and then eight big-endian length bytes, 10 in all; 100 bytes give
// a 2-byte header.
size_t EncodeServerHeader(uint8_t opcode, uint64_t payload_length, char* out) {
  out[0] = static_cast<char>(kFinBit | (opcode & kOpcodeBits));
  if (payload_length < kLength16) {
    out[1] = static_cast<char>(payload_length);
    return 2;
  }
  if (payload_length <= 0xFFFF) {
    out[1] = static_cast<char>(kLength16);
    out[2] = static_cast<char>(payload_length >> 8);
    out[3] = static_cast<char>(payload_length);
    return 4;
  }
  out[1] = static_cast<char>(kLength64);
  for (size_t i = 0; i < 8; ++i) out[2 + i] = static_cast<char>(payload_length >> (56 - 8 * i));
  return 10;
}

void AppendFrame(std::string& out, uint8_t opcode, std::string_view payload, bool fin,
                 const uint8_t* mask) {
  char header[kMaxServerHeaderSize];
  const size_t size = EncodeServerHeader(opcode, payload.size(), header);
  // Clearing FIN marks a fragment that more frames will follow.
  if (!fin) header[0] = static_cast<char>(header[0] & ~kFinBit);
  // The mask bit shares the second byte with the 7-bit length, which never uses that bit.
  if (mask) header[1] = static_cast<char>(header[1] | kMaskBit);
  out.append(header, size);
  if (!mask) {
    out.append(payload);
    return;
  }
  out.append(reinterpret_cast<const char*>(mask), 4);
  const size_t start = out.size();
  out.append(payload);
  // Unmask takes a reference to a 4-byte array, so the key pointed to by `mask` is copied into
  // one.
  const uint8_t key[4] = {mask[0], mask[1], mask[2], mask[3]};
  Unmask(out.data() + start, payload.size(), key);
}

std::string ClosePayload(uint16_t code) {
  // Example: 1000 becomes the bytes 0x03 0xE8.
  return {static_cast<char>(code >> 8), static_cast<char>(code)};
}

uint16_t ParseClosePayload(std::string_view payload) {
  if (payload.empty()) return kCloseNoStatus;
  // A one-byte payload cannot hold a code.
  if (payload.size() < 2) return 0;
  const uint16_t code = static_cast<uint16_t>(Byte(payload, 0) << 8 | Byte(payload, 1));
  // Codes a peer may put on the wire (RFC 6455, 7.4.1 and 7.4.2).
  const bool defined = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011);
  const bool registered_or_private = code >= 3000 && code <= 4999;
  // 1004 to 1006 fall outside both ranges, so a peer that sends 1005 or 1006 on the wire gets 0.
  return defined || registered_or_private ? code : 0;
}

}  // namespace fileserver::websocket
