// The session behind a real server on 127.0.0.1.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fileserver/session_connection.h"
#include "tests/fileserver/session_test_util.h"
#include "tests/zklib/socket_test_util.h"
#include "zklib/inet/socket/tcp_server.h"

namespace {

using sessiontest::kExampleReply;
using sessiontest::kExampleRequest;
using sessiontest::kMagic;
using sessiontest::Recorder;
using sockettest::LoopbackClient;
using zklib::inet::socket::TcpConnection;

// A recording session kept as a connection's context.
class RecordingSession : public zklib::inet::socket::ConnectionContext, public Recorder {
 public:
  // codec_ is declared before session_, so it is already nullptr when Callbacks(codec_) runs. The
  // body then points it at the session's codec and points the recorder's output at the
  // connection's buffer.
  explicit RecordingSession(TcpConnection& connection) : session_(connection, Callbacks(codec_)) {
    codec_ = &session_.Codec();
    output = &connection.Output();
  }

 private:
  fileserver::SessionCodec* codec_ = nullptr;
  fileserver::SessionConnection session_;
};

// Port 0 lets the system choose a free port, which tests read back with GetLocalPort. Each
// accepted connection gets its own RecordingSession, owned by the connection as its context.
class RecordingServer : public zklib::inet::socket::TcpServer {
 public:
  RecordingServer() {
    SetName("FileSrv");
    SetHost("localhost");
    SetPort(0);
    SetNewConnectionCallback([](TcpConnection& connection) {
      connection.SetContext(std::make_unique<RecordingSession>(connection));
    });
  }
};

class SessionLoopbackTest : public ::testing::Test {
 protected:
  // Both the listener and the data thread must be running before a client writes; otherwise its
  // bytes would not be served.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(server_.StartDataThread());
  }
  RecordingServer server_;
};

// The 4-byte greeting is read first, then the reply. Later writes may carry several frames,
// answered in order.
TEST_F(SessionLoopbackTest, MagicAndRequestInOneWrite) {
  LoopbackClient client(server_.GetLocalPort());
  ASSERT_TRUE(client.Write(kMagic + kExampleRequest));
  EXPECT_EQ(client.Read(4), "ZHZX");
  EXPECT_EQ(client.Read(kExampleReply.size()), kExampleReply);
  // Further requests on the same connection, several per write.
  ASSERT_TRUE(client.Write(kExampleRequest + kExampleRequest));
  EXPECT_EQ(client.Read(2 * kExampleReply.size()), kExampleReply + kExampleReply);
}

TEST_F(SessionLoopbackTest, PolicyRequestThenWrongMagicCloses) {
  LoopbackClient policy(server_.GetLocalPort());
  // The policy request is this literal text with a trailing NUL byte, answered with
  // kPolicyAnswerSize bytes.
  ASSERT_TRUE(policy.Write(std::string("<policy-file-request/>") + '\0'));
  EXPECT_EQ(policy.Read(fileserver::kPolicyAnswerSize),
            std::string(fileserver::kPolicyAnswer, fileserver::kPolicyAnswerSize));

  LoopbackClient wrong(server_.GetLocalPort());
  ASSERT_TRUE(wrong.Write("NOPE"));
  EXPECT_TRUE(wrong.SeesClose());
}

}  // namespace
