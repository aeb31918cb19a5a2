/*
 * Implements the protocol's little-endian field decoding and encoding. The reader clamps every
 * read to the frame body and advances its position. The writers append fields in the same layout,
 * so reply frames read back with PacketReader.
 */
#include "fileserver/session_protocol.h"

#include <algorithm>
#include <cstring>

namespace fileserver {

using zklib::inet::socket::CDataPacket;

static_assert(kPolicyAnswerSize == 109, "the policy answer is 108 characters and a 0 byte");

uint32_t LoadU32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  // Each byte is widened as unsigned, so a high bit never sign-extends. Bytes 01 02 03 04 give
  // 0x04030201.
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

bool IsConnectionMagic(const char* first_four) {
  return LoadU32(first_four) == kConnectionMagic;
}

uint32_t PacketReader::ReadLittleEndian(size_t width) {
  // At or past the end it returns 0 without moving.
  if (position_ >= size_) return 0;
  const size_t take = std::min(width, size_ - position_);
  uint32_t value = 0;
  for (size_t i = 0; i < take; ++i)
    value |= uint32_t{static_cast<unsigned char>(data_[position_ + i])} << (8 * i);
  // A short read ends at the body's end. With size 6, position 4 and width 4, two bytes form the
  // value and the position becomes 6.
  position_ = take == width ? position_ + width : size_;
  return value;
}

uint32_t PacketReader::ReadU32() {
  return ReadLittleEndian(4);
}

uint16_t PacketReader::ReadU16() {
  return static_cast<uint16_t>(ReadLittleEndian(2));
}

uint8_t PacketReader::ReadU8() {
  return static_cast<uint8_t>(ReadLittleEndian(1));
}

uint32_t PacketReader::ReadString(char* buffer, size_t size) {
  // With no byte left, the declared length is 0 and nothing is copied.
  const uint32_t declared = position_ < size_ ? ReadU16() : 0;
  // With a declared length of 300, a 128-byte buffer and 10 bytes left, 10 bytes are copied.
  const size_t copy = std::min({size_t{declared}, size, Remaining()});
  if (copy > 0) std::memcpy(buffer, data_ + position_, copy);
  // The whole declared length is skipped even past the end; Remaining then reports 0.
  position_ += declared;
  if (position_ < size_) ++position_;  // the 0 byte
  // When the copy filled the buffer, the last copied byte becomes the terminator.
  if (size > 0) buffer[copy < size ? copy : size - 1] = '\0';
  return declared;
}

void PutU32(CDataPacket* packet, uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  packet->Write(bytes, sizeof bytes);
}

void PutU8(CDataPacket* packet, uint8_t value) {
  packet->Write(&value, 1);
}

void PutBytes(CDataPacket* packet, const void* data, size_t n) {
  packet->Write(data, n);
}

void PutString(CDataPacket* packet, std::string_view text) {
  if (text.size() > 0xFFFF) text = text.substr(0, 0xFFFF);
  // The count is written low byte first.
  const unsigned char length[2] = {static_cast<unsigned char>(text.size()),
                                   static_cast<unsigned char>(text.size() >> 8)};
  packet->Write(length, sizeof length);
  packet->Write(text.data(), text.size());
  const char terminator = '\0';
  packet->Write(&terminator, 1);
}

}  // namespace fileserver
