// The framed connection behind a real server on 127.0.0.1.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fileserver/qz_server_client_socket.h"
#include "fileserver/session_feed.h"
#include "tests/fileserver/session_test_util.h"
#include "tests/zklib/socket_test_util.h"
#include "zklib/inet/socket/custom_server_socket.h"

namespace {

using sessiontest::kExampleReply;
using sessiontest::kExampleRequest;
using sessiontest::kMagic;
using sessiontest::RecordingClient;
using sockettest::LoopbackClient;

// A server on localhost with port 0, so the system picks a free port that GetLocalPort reports.
// Every accepted connection becomes a RecordingClient.
class RecordingServer : public zklib::inet::socket::CCustomServerSocket {
 public:
  RecordingServer() {
    SetName("FileSrv");
    SetHost("localhost");
    SetPort(0);
  }
  // Stops the server when the fixture is destroyed.
  ~RecordingServer() override { Stop(); }
  std::unique_ptr<zklib::inet::socket::CCustomServerClientSocket> CreateClientSocket(
      int handle, const sockaddr_in* peer) override {
    return std::make_unique<RecordingClient>(handle, peer);
  }
};

class QzLoopbackTest : public ::testing::Test {
 protected:
  // Both the listening server and its data thread must run before a client connects. A failed
  // ASSERT in SetUp ends the test.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(server_.StartDataThread());
  }
  RecordingServer server_;
};

TEST_F(QzLoopbackTest, MagicAndRequestInOneWrite) {
  LoopbackClient client(server_.GetLocalPort());
  // The magic and the first request arrive in one write, so the connection must split them itself.
  ASSERT_TRUE(client.Write(kMagic + kExampleRequest));
  // The server answers the magic with its own four bytes "ZHZX" before the reply.
  EXPECT_EQ(client.Read(4), "ZHZX");
  EXPECT_EQ(client.Read(kExampleReply.size()), kExampleReply);
  // Further requests on the same connection, several per write.
  ASSERT_TRUE(client.Write(kExampleRequest + kExampleRequest));
  EXPECT_EQ(client.Read(2 * kExampleReply.size()), kExampleReply + kExampleReply);
}

TEST_F(QzLoopbackTest, PolicyRequestThenWrongMagicCloses) {
  LoopbackClient policy(server_.GetLocalPort());
  // A null-terminated policy request is answered with kPolicyAnswer instead of the magic exchange.
  ASSERT_TRUE(policy.Write(std::string("<policy-file-request/>") + '\0'));
  EXPECT_EQ(policy.Read(fileserver::kPolicyAnswerSize),
            std::string(fileserver::kPolicyAnswer, fileserver::kPolicyAnswerSize));

  LoopbackClient wrong(server_.GetLocalPort());
  // Four bytes that are not the magic make the server close the connection.
  ASSERT_TRUE(wrong.Write("NOPE"));
  EXPECT_TRUE(wrong.SeesClose());
}

TEST(SessionFeedTest, DriverAnswersTheExampleInAnySplit) {
  // A leading byte varies per pass, and for each value the rest of the input must give the same
  // answer.
  for (uint8_t split : {0, 1, 7, 63}) {
    std::string input(1, static_cast<char>(split));
    input += kMagic + kExampleRequest;
    const std::string sent = fileserver::DriveSessionProtocol(
        reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.substr(0, 4), "ZHZX");
    // One failure reply that echoes the request's fields.
    EXPECT_EQ(sent.substr(4, 4), kExampleReply.substr(0, 4));
    // The four bytes after the magic and the echoed fields hold the count of bytes that follow the
    // 12-byte start.
    EXPECT_EQ(fileserver::LoadU32(sent.data() + 8), sent.size() - 12);
    // The failure reply contains the requested name in the form sessiontest::Str produces.
    EXPECT_NE(sent.find(sessiontest::Str("a.swf")), std::string::npos);
  }
  // Empty input gives no output at all, not even the magic.
  EXPECT_EQ(fileserver::DriveSessionProtocol(nullptr, 0), "");
}

}  // namespace
