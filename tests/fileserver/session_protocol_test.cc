/*
 * Checks the wire-format helpers against fixed bytes: the protocol constants, reading a request
 * body field by field with PacketReader, and building a reply with the Put functions in a pooled
 * send packet. Short input never fails a read: missing bytes read as zeros, and strings are cut to
 * both the caller's buffer and the body. A string's position still advances by its declared
 * length. On the writing side, a string too long for its 16-bit count is cut so that the count and
 * the bytes stay in step.
 */
#include "fileserver/session_protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fileserver/session_test_util.h"
#include "zklib/inet/socket/send_packet_pool.h"

namespace {

using fileserver::PacketReader;
using sessiontest::FromHex;
using sessiontest::Str;
using sessiontest::U32;

// The reader only points into `bytes`, so the string must outlive it; each caller keeps it in
// scope.
PacketReader Over(const std::string& bytes) {
  return PacketReader(bytes.data(), bytes.data() + bytes.size());
}

TEST(SessionProtocolTest, ConstantsAreTheWireBytes) {
  EXPECT_TRUE(fileserver::IsConnectionMagic("QZQK"));
  EXPECT_FALSE(fileserver::IsConnectionMagic("KQZQ"));
  EXPECT_EQ(U32(fileserver::kFrameMagic), FromHex("FF CC EE CC"));
  EXPECT_EQ(std::string(fileserver::kGreeting, 4), "ZHZX");
  ASSERT_EQ(fileserver::kPolicyAnswerSize, 109u);
  // The answer's 109 bytes include a final NUL at index 108.
  EXPECT_EQ(fileserver::kPolicyAnswer[108], '\0');
}

// The 33-byte frame has an 8-byte header whose length field at offset 4 holds 25, followed by the
// command byte. The 25 body bytes are 1 command + 12 for three echoes + 4 for "x" + 8 for "a.swf",
// each string counted as 2 length bytes, the text and a 0 byte.
TEST(SessionProtocolTest, ExampleRequestReadsItsFields) {
  const std::string& frame = sessiontest::kExampleRequest;
  ASSERT_EQ(frame.size(), 33u);
  EXPECT_EQ(fileserver::LoadU32(frame.data() + 4), frame.size() - 8);
  EXPECT_EQ(frame[8], fileserver::kCommandGetFile);
  const std::string body = frame.substr(9);
  PacketReader reader = Over(body);
  EXPECT_EQ(reader.ReadU32(), 1u);
  EXPECT_EQ(reader.ReadU32(), 2u);
  EXPECT_EQ(reader.ReadU32(), 3u);
  char tag[128], name[128];
  EXPECT_EQ(reader.ReadString(tag, sizeof tag), 1u);
  EXPECT_EQ(reader.ReadString(name, sizeof name), 5u);
  EXPECT_STREQ(tag, "x");
  EXPECT_STREQ(name, "a.swf");
  EXPECT_EQ(reader.Remaining(), 0u);
}

// Values are little-endian: bytes 01 02 03 04 read as 0x04030201. With fewer than four bytes left,
// a read takes what remains as the low bytes and leaves the reader at the end. Every later read
// then gives 0, and every string comes back empty.
TEST(SessionProtocolTest, ShortFieldsReadAsZeros) {
  struct Case {
    std::string bytes;
    uint32_t first;
    uint32_t second;
  };
  const Case cases[] = {
      {FromHex("01 02 03 04 05"), 0x04030201, 0x05},  // one byte left: low byte only
      {FromHex("01 02 03"), 0x030201, 0},             // three bytes: low bytes, then the end
      {FromHex("AA"), 0xAA, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    PacketReader reader = Over(c.bytes);
    EXPECT_EQ(reader.ReadU32(), c.first);
    EXPECT_EQ(reader.ReadU32(), c.second);
    EXPECT_EQ(reader.ReadU32(), 0u);
    char text[8] = "junk";
    EXPECT_EQ(reader.ReadString(text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
  }
}

// ReadString returns the declared length but copies at most buffer - 1 bytes plus a terminator.
// Declaring 128 into 128 bytes keeps 127. The position moves 2 + declared + 1, giving 131 for that
// case. When the declared length runs past the body, "abc" declared as 10 leaves the position at 2
// + 10 = 12. When no 0 byte follows, "hi" ends at 4.
TEST(SessionProtocolTest, StringsAreCutToTheBufferAndTheBody) {
  struct Case {
    std::string body;
    size_t buffer;
    uint32_t declared;
    std::string text;
    size_t position_after;
  };
  const std::string long_name(200, 'n');
  const Case cases[] = {
      {Str("a.swf"), 128, 5, "a.swf", 8},
      {Str(std::string(127, 'k')), 128, 127, std::string(127, 'k'), 130},
      {Str(std::string(128, 'k')), 128, 128, std::string(127, 'k'), 131},  // cut to 127
      {Str(long_name), 128, 200, std::string(127, 'n'), 203},
      // Declared 10, only "abc" present: the position moves past the end.
      {FromHex("0A 00") + "abc", 128, 10, "abc", 12},
      // No 0 byte after the text: nothing more to skip.
      {FromHex("02 00") + "hi", 128, 2, "hi", 4},
  };
  for (const Case& c : cases) {
    PacketReader reader = Over(c.body);
    // Filling the buffer with 0x7F exposes a missing terminator, since c_str would then run into
    // the fill.
    std::string buffer(c.buffer, '\x7F');
    EXPECT_EQ(reader.ReadString(buffer.data(), buffer.size()), c.declared);
    EXPECT_EQ(std::string(buffer.c_str()), c.text);
    EXPECT_EQ(reader.Position(), c.position_after);
    EXPECT_EQ(reader.ReadU32(), 0u);  // whatever follows reads as zero
  }
}

// The length 0x19 = 25 counts 1 command + 12 echoes + 4 for "x" + 1 status + 4 size + 3 data
// bytes.
TEST(SessionProtocolTest, WritersBuildTheExampleReply) {
  zklib::inet::socket::CSendPacketPool pool;
  auto* packet = pool.GetPacket();
  fileserver::PutU32(packet, fileserver::kFrameMagic);
  fileserver::PutU32(packet, 0x19);
  fileserver::PutU8(packet, fileserver::kCommandGetFile);
  for (uint32_t echo : {1u, 2u, 3u}) fileserver::PutU32(packet, echo);
  fileserver::PutString(packet, "x");
  fileserver::PutU8(packet, fileserver::kFileStatusOk);
  fileserver::PutU32(packet, 3);
  fileserver::PutBytes(packet, "abc", 3);
  EXPECT_EQ(std::string(packet->Data(), packet->Size()), sessiontest::kExampleReply);
}

// 70000 bytes are cut to 65535 so the count matches the bytes written: 2 count bytes + 65535 + 1
// zero byte = 65538.
TEST(SessionProtocolTest, OverlongStringKeepsCountAndBytesInStep) {
  zklib::inet::socket::CSendPacketPool pool;
  auto* packet = pool.GetPacket();
  fileserver::PutString(packet, std::string(70000, 's'));
  const std::string written(packet->Data(), packet->Size());
  ASSERT_EQ(written.size(), 2u + 65535 + 1);
  PacketReader reader = Over(written);
  EXPECT_EQ(reader.ReadU16(), 65535);
}

}  // namespace
