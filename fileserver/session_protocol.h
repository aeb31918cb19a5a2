#pragma once
// The byte protocol between the game movie and the file server: constants,
// the reader of frame fields and the writers that build reply frames.
//
// A connection opens with a 23-byte socket-policy request (answered with the
// policy text) or the 4-byte connection magic (answered with the greeting);
// then frames follow: frame magic, u32 body length, command byte, fields.
// Numbers are little-endian; a string is a u16 byte count, the bytes and a
// 0 byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zklib/inet/socket/data_packet.h"

namespace fileserver {

// "QZQK", the first bytes a client sends, as a little-endian word.
inline constexpr uint32_t kConnectionMagic = 0x4B515A51;
// "ZHZX", the server's unframed answer to the connection magic.
inline constexpr char kGreeting[4] = {'Z', 'H', 'Z', 'X'};
// First 4 bytes of every frame (FF CC EE CC).
inline constexpr uint32_t kFrameMagic = 0xCCEECCFF;
// Frame magic and body length.
inline constexpr size_t kFrameHeaderSize = 8;
// Length of the Flash Player's socket-policy request; its content is not
// compared.
inline constexpr int32_t kPolicyRequestLength = 23;
// The policy answer, sent with its terminating 0 byte (109 bytes).
inline constexpr char kPolicyAnswer[] =
    "<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from domain=\"*\" "
    "to-ports=\"*\"/></cross-domain-policy>";
inline constexpr size_t kPolicyAnswerSize = sizeof kPolicyAnswer;
// Name of a verified connection in log messages.
inline constexpr std::string_view kVerifiedPeerName = "Swf Client";
// Larger incoming frame bodies close the connection: no request comes near
// it, and it bounds what one connection can make the server hold.
inline constexpr uint32_t kMaxFrameBody = 1u << 20;

inline constexpr uint8_t kCommandSetAddresses = 1;
inline constexpr uint8_t kCommandGetFile = 2;
// Reply 2 status.
inline constexpr uint8_t kFileStatusOk = 0;
inline constexpr uint8_t kFileStatusFailed = 1;

// Little-endian u32 at `bytes`.
uint32_t LoadU32(const char* bytes);
// True when the 4 bytes are the connection magic.
bool IsConnectionMagic(const char* first_four);

// Reads the fields of one frame body. No read fails: past the end of the
// body numbers read as 0 and strings as empty.
class PacketReader {
 public:
  // Over [begin, end); the position starts at begin.
  PacketReader(const char* begin, const char* end)
      : data_(begin), size_(static_cast<size_t>(end - begin)) {}

  // With fewer than 4 bytes left, those bytes are the low bytes of the
  // value and the position moves to the end.
  uint32_t ReadU32();
  uint16_t ReadU16();
  uint8_t ReadU8();
  // Reads a string into `buffer` of `size` bytes and returns its declared
  // length n: copies min(n, size, bytes left), skips the rest of the n
  // bytes and the 0 byte after them (when any byte is left), and
  // terminates the buffer after the copy, or on its last byte when the copy
  // filled it (so at most size - 1 bytes are kept). The position may end up
  // past the end of the body; later reads then give zeros.
  uint32_t ReadString(char* buffer, size_t size);

  size_t Position() const { return position_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }

 private:
  uint32_t ReadLittleEndian(size_t width);

  const char* data_;
  size_t size_;
  size_t position_ = 0;
};

// Field writers: append at the packet's position, growing its storage.
void PutU32(zklib::inet::socket::CDataPacket* packet, uint32_t value);
void PutU8(zklib::inet::socket::CDataPacket* packet, uint8_t value);
void PutBytes(zklib::inet::socket::CDataPacket* packet, const void* data, size_t n);
// u16 byte count, the bytes, a 0 byte. Texts longer than 65535 bytes are
// cut to 65535 so that the count always matches the bytes that follow.
void PutString(zklib::inet::socket::CDataPacket* packet, std::string_view text);

}  // namespace fileserver
