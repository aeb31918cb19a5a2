// The session codec driven over a byte buffer, without a socket: every byte
// the peer sends is chosen by the test. Then the session on a connection
// (through a fed socket, each Run() one work pass) for what needs passes
// and time: parsing in the pass after the read, disconnection, timeouts.

#include "fileserver/session_codec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fileserver/session_test_util.h"
#include "tests/zklib/socket_test_util.h"
#include "zklib/tick.h"

namespace {

using sessiontest::CodecProbe;
using sessiontest::Frame;
using sessiontest::kExampleReply;
using sessiontest::kExampleRequest;
using sessiontest::kMagic;
using sessiontest::RecordingClient;
using sessiontest::Str;
using sessiontest::U32;
using sockettest::LogCapture;

// CodecProbe takes the peer's bytes directly through Send, with no socket. LogCapture keeps the
// log lines so tests can look for a message at a given level.
class SessionCodecTest : public ::testing::Test {
 protected:
  void Send(const std::string& bytes) { client_.Send(bytes); }

  LogCapture log_;
  CodecProbe client_;
};

// One write carrying both the magic and a frame verifies the connection exactly once. The greeting
// "ZHZX" goes out ahead of the reply produced from the same read.
TEST_F(SessionCodecTest, MagicAndFrameInOneWriteGetGreetingThenReply) {
  Send(kMagic + kExampleRequest);
  EXPECT_TRUE(client_.IsVerified());
  EXPECT_EQ(client_.GetPeerName(), "Swf Client");
  EXPECT_EQ(client_.verified_calls, 1);
  ASSERT_EQ(client_.requests.size(), 1u);
  EXPECT_EQ(client_.requests[0].name, "a.swf");
  EXPECT_EQ(client_.TakeSent(), "ZHZX" + kExampleReply);
}

// Feeding two frames one byte at a time checks that partial frames are buffered. Each frame is
// handled once, when its last byte arrives: exactly two requests and two replies.
TEST_F(SessionCodecTest, FrameSplitIntoSingleBytesIsHandledOnce) {
  Send(kMagic);
  const std::string frames = kExampleRequest + kExampleRequest;
  for (char byte : frames) Send(std::string(1, byte));
  EXPECT_EQ(client_.requests.size(), 2u);
  EXPECT_EQ(client_.TakeSent(), "ZHZX" + kExampleReply + kExampleReply);
}

// The three junk bytes "abc" before the frame magic are skipped and their count is logged. The
// connection stays open.
TEST_F(SessionCodecTest, JunkBeforeAFrameIsSkippedAndCounted) {
  Send(kMagic + "abc" + kExampleRequest);
  EXPECT_EQ(client_.requests.size(), 1u);
  EXPECT_TRUE(
      log_.Contains(3, "Swf Client recv invalid server data, proto header refound after 3 bytes"));
  EXPECT_FALSE(client_.IsClosed());
}

// No frame magic appears in the 20 junk bytes, but the last 3 bytes may be the start of one. Those
// bytes must be kept; dropping them would lose the frame that the second Send completes.
TEST_F(SessionCodecTest, NoFrameMagicKeepsOnlyTheTailThatMayStartOne) {
  Send(kMagic + std::string(20, 'j') + kExampleRequest.substr(0, 3));
  EXPECT_TRUE(
      log_.Contains(3, "Swf Client recv invalid server data, proto header can not be found"));
  EXPECT_TRUE(client_.requests.empty());
  // The rest of the frame completes the magic whose start came before.
  Send(kExampleRequest.substr(3));
  EXPECT_EQ(client_.requests.size(), 1u);
  EXPECT_FALSE(client_.IsClosed());
}

// A header announcing a 0-byte body has no command byte. It is dropped with a log line, and only
// the following frame's get-file command is delivered.
TEST_F(SessionCodecTest, EmptyBodyIsDroppedAndTheNextFrameRuns) {
  const std::string empty_frame = U32(fileserver::kFrameMagic) + U32(0);
  Send(kMagic + empty_frame + kExampleRequest);
  EXPECT_TRUE(log_.Contains(3, "Swf Client recv invalid server packet, packet size to few(0)"));
  EXPECT_EQ(client_.commands, (std::vector<uint8_t>{fileserver::kCommandGetFile}));
}

// Commands other than get-file are delivered in order with their bodies: here 1 with two strings
// and 9 with nothing. They never produce a file request.
TEST_F(SessionCodecTest, OtherCommandsReachOnPacketWithTheirBody) {
  Send(kMagic + Frame(1, Str("/cache") + Str("http://cdn/")) + Frame(9, ""));
  EXPECT_EQ(client_.commands, (std::vector<uint8_t>{1, 9}));
  EXPECT_TRUE(client_.requests.empty());
}

// The 23-byte opening is answered with the fixed policy answer, and the send is logged with its
// size. The connection stays unverified, yet a later magic still verifies it.
TEST_F(SessionCodecTest, PolicyRequestIsAnsweredAndLeavesTheConnectionUnverified) {
  Send(std::string(23, '?'));
  EXPECT_TRUE(log_.Contains(2, "Send policy datasize= 23"));
  EXPECT_EQ(client_.TakeSent(),
            std::string(fileserver::kPolicyAnswer, fileserver::kPolicyAnswerSize));
  EXPECT_FALSE(client_.IsVerified());
  // The connection may still verify afterwards.
  Send(kMagic + kExampleRequest);
  EXPECT_EQ(client_.TakeSent(), "ZHZX" + kExampleReply);
}

// An opening with the wrong magic closes the connection. Nothing is sent and no command reaches
// the probe.
TEST_F(SessionCodecTest, WrongMagicClosesWithoutAnswer) {
  Send("QZQX" + kExampleRequest);
  EXPECT_TRUE(log_.Contains(2, "check 失败，关闭"));
  EXPECT_TRUE(client_.IsClosed());
  EXPECT_EQ(client_.TakeSent(), "");
  EXPECT_TRUE(client_.commands.empty());
}

// The command byte counts toward kMaxFrameBody, so a body of kMaxFrameBody - 1 bytes is exactly at
// the limit. The logged 1048577 is kMaxFrameBody + 1, which makes the limit 1048576.
TEST_F(SessionCodecTest, BodyLimitIsOneMiB) {
  // Exactly the limit is served.
  const std::string at_limit = Frame(7, std::string(fileserver::kMaxFrameBody - 1, 'b'));
  Send(kMagic + at_limit);
  EXPECT_EQ(client_.commands, (std::vector<uint8_t>{7}));
  EXPECT_FALSE(client_.IsClosed());
  // One byte more closes as soon as the header arrives.
  Send(U32(fileserver::kFrameMagic) + U32(fileserver::kMaxFrameBody + 1) + "x");
  EXPECT_TRUE(client_.IsClosed());
  EXPECT_TRUE(log_.Contains(3, "packet size too large(1048577)"));
  EXPECT_EQ(client_.commands.size(), 1u);
}

// Reading and parsing happen in separate passes. The request fed before the third Run is read in
// that pass and handled only in the fourth.
TEST(SessionConnectionTest, DataReadInAPassAreParsedInTheNextOne) {
  RecordingClient client;
  client.Feed(kMagic);
  client.Run();
  client.Run();
  client.Feed(kExampleRequest);
  client.Run();
  EXPECT_TRUE(client.requests.empty());
  client.Run();
  EXPECT_EQ(client.requests.size(), 1u);
}

// A peer close clears both the verified flag and the peer name to empty.
TEST(SessionConnectionTest, DisconnectUnverifies) {
  RecordingClient client;
  client.Feed(kMagic);
  client.Run();
  client.Run();
  ASSERT_TRUE(client.IsVerified());
  client.FeedClose();
  client.Run();
  EXPECT_FALSE(client.IsConnected());
  EXPECT_FALSE(client.IsVerified());
  EXPECT_EQ(client.GetPeerName(), "");
}

// A clock the test moves: connections see time pass without waiting.
std::atomic<uint32_t> fake_now{0};
// Stands in for the tick source: returns the test's clock in milliseconds.
uint32_t FakeTick() {
  return fake_now.load();
}

class SessionConnectionTimeTest : public ::testing::Test {
 protected:
  // Each test starts its fake clock at 0. The destructor hands nullptr back to SetTickSource so
  // later tests do not keep reading the fake clock.
  SessionConnectionTimeTest() {
    fake_now = 0;
    zklib::SetTickSource(&FakeTick);
  }
  ~SessionConnectionTimeTest() override { zklib::SetTickSource(nullptr); }
  static void At(uint32_t ms) { fake_now = ms; }

  LogCapture log_;
};

// The 30000 ms limit counts from the accept, not from the last byte. A connection is still open at
// 29999 and closed at 30000, however recently it sent something. A silent connection logs a
// different message from a partial opening.
TEST_F(SessionConnectionTimeTest, OpeningsNotCompletedInTimeAreClosedHoweverSlowlyTheyTrickle) {
  // Silent (idle since the accept), half a connection magic, a WebSocket
  // opening one byte a second.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "idle with no opening, closing"},
      {"QZ", "opening not completed in 30000 ms, closing"},
      {"GET /s HTTP/1.1\r\nHost: a\r\n", "opening not completed in 30000 ms, closing"}};
  for (const auto& [opening, message] : cases) {
    SCOPED_TRACE(opening);
    At(0);
    RecordingClient client;
    // Byte i arrives at i*1000 ms, so the last byte of the 26-byte WebSocket opening arrives at
    // 25000 ms, inside the limit.
    for (uint32_t i = 0; i < opening.size(); ++i) {
      At(i * 1000);
      client.Feed(opening.substr(i, 1));
      client.Run();
    }
    At(29999);
    client.Run();
    EXPECT_TRUE(client.IsConnected());
    At(30000);
    client.Run();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(log_.Contains(3, message));
  }
}

// After verifying, a connection that is quiet with nothing pending stays open past 60000 ms. A
// connection holding half a frame is closed, and so is one whose replies the peer does not take (4
// bytes of send room). The logged reason names which case applied.
TEST_F(SessionConnectionTimeTest, IdleConnectionsAreClosedUnlessTheyAreQuietGameConnections) {
  struct Case {
    std::string name;
    std::string after_magic;  // what the peer sends after the magic
    size_t send_room;         // what it reads
    bool stays;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"quiet", kExampleRequest, SIZE_MAX, true, ""},
      {"half a frame", kExampleRequest.substr(0, 20), SIZE_MAX, false, "half a frame"},
      {"replies not taken", kExampleRequest, 4, false, "replies not taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At(0);
    RecordingClient client;
    // SetSendRoom limits how many bytes the fed socket accepts from the server. SIZE_MAX means
    // unlimited.
    client.SetSendRoom(c.send_room);
    client.Feed(kMagic + c.after_magic);
    client.Run();
    client.Run();
    ASSERT_TRUE(client.IsVerified());
    At(29999);
    client.Run();
    EXPECT_TRUE(client.IsConnected());
    At(60000);
    client.Run();
    EXPECT_EQ(client.IsConnected(), c.stays);
    if (!c.stays) {
      EXPECT_TRUE(log_.Contains(3, "idle with " + c.reason + ", closing"));
    }
  }
}

}  // namespace
