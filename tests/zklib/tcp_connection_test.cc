#include "zklib/inet/socket/tcp_connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/zklib/fed_socket.h"

namespace {

using sockettest::FedSocket;
using zklib::inet::socket::tagRecvBuffer;
using zklib::inet::socket::TcpConnection;

// A connection over a fed socket whose message callback consumes complete
// lines of the pending data and remembers what each pass was shown.
class LineConnection {
 public:
  LineConnection() : LineConnection(std::make_unique<FedSocket>()) {}

  void Run() { connection.Run(); }

  FedSocket& socket;
  TcpConnection connection;
  std::vector<std::string> shown;
  std::string lines;
  bool terminated = true;
  int disconnects = 0;
  // Each complete line is answered with this many bytes (0: none).
  size_t reply_size = 0;

 private:
  explicit LineConnection(std::unique_ptr<FedSocket> owned)
      : socket(*owned), connection(std::move(owned), nullptr) {
    connection.SetMessageCallback([this](TcpConnection& c, tagRecvBuffer& pending) {
      shown.emplace_back(pending.Unread(), pending.UnreadLength());
      if (pending.length > 0) terminated = terminated && pending.storage[pending.length] == '\0';
      const std::string_view data(pending.Unread(), pending.UnreadLength());
      const size_t end = data.rfind('\n');
      if (end == std::string_view::npos) return;
      const std::string_view taken = data.substr(0, end + 1);
      lines.append(taken);
      pending.read_pos += static_cast<int32_t>(end + 1);
      if (reply_size == 0) return;
      for (char byte : taken) {
        if (byte != '\n') continue;
        auto* packet = c.Output().GetPacket();
        packet->Write(std::string(reply_size, 'r').data(), reply_size);
        c.Output().QueuePacket(packet);
      }
    });
    connection.SetCloseCallback([this](TcpConnection&) { ++disconnects; });
  }
};

TEST(TcpConnectionTest, DataReadInOnePassAreParsedInTheNext) {
  LineConnection c;
  c.socket.Feed("hello\n");
  c.Run();
  EXPECT_EQ(c.shown.back(), "");
  EXPECT_TRUE(c.connection.ReceivedInLastPass());
  c.Run();
  EXPECT_EQ(c.shown.back(), "hello\n");
  EXPECT_FALSE(c.connection.ReceivedInLastPass());
  EXPECT_EQ(c.lines, "hello\n");
}

TEST(TcpConnectionTest, UnconsumedBytesStayAheadOfNewOnes) {
  LineConnection c;
  c.socket.Feed("ab");
  c.Run();
  c.Run();
  EXPECT_EQ(c.shown.back(), "ab");  // no line yet: kept
  c.socket.Feed("c\nde");
  c.Run();
  EXPECT_EQ(c.shown.back(), "ab");  // read in this pass, parsed in the next
  c.Run();
  EXPECT_EQ(c.shown.back(), "abc\nde");
  c.socket.Feed("f\n");
  c.Run();
  c.Run();
  EXPECT_EQ(c.lines, "abc\ndef\n");
  EXPECT_TRUE(c.terminated);
}

TEST(TcpConnectionTest, PeerCloseDisconnectsOnceAndStopsParsing) {
  LineConnection c;
  c.socket.Feed("partial");
  c.Run();
  c.Run();
  EXPECT_EQ(c.shown.back(), "partial");
  c.socket.FeedClose();
  c.Run();
  EXPECT_FALSE(c.connection.IsConnected());
  EXPECT_EQ(c.disconnects, 1);
  const size_t passes_shown = c.shown.size();
  c.Run();
  c.Run();
  EXPECT_EQ(c.shown.size(), passes_shown);  // nothing is parsed once closed
  EXPECT_EQ(c.disconnects, 1);
  c.connection.Close();  // closing again reports nothing more
  EXPECT_EQ(c.disconnects, 1);
}

TEST(TcpConnectionTest, ReadsAtMostTheBudgetPerPass) {
  LineConnection c;
  const size_t total = 3 * TcpConnection::kRecvBudgetPerPass + 10;
  c.socket.Feed(std::string(total, 'x'));
  c.Run();
  EXPECT_EQ(c.socket.UnreadInput(), total - TcpConnection::kRecvBudgetPerPass);
  c.Run();
  EXPECT_EQ(c.shown.back().size(), static_cast<size_t>(TcpConnection::kRecvBudgetPerPass));
}

TEST(TcpConnectionTest, InputWaitsInTheKernelWhileRepliesAreBacklogged) {
  LineConnection c;
  c.reply_size = 1000;
  c.connection.Output().SetMaxQueuedBytes(2500);
  c.socket.SetSendRoom(0);  // the peer reads nothing
  c.socket.Feed("1\n2\n3\n");
  c.Run();  // reads
  c.Run();  // parses: three replies, over the bound
  EXPECT_EQ(c.connection.Output().QueuedBytes(), 3000);
  EXPECT_TRUE(c.connection.IsSendBacklogged());

  c.socket.Feed("4\n5\n");
  for (int i = 0; i < 3; ++i) c.Run();
  EXPECT_EQ(c.socket.UnreadInput(), 4u);  // not read while backlogged
  EXPECT_TRUE(c.connection.HasHeldInput());
  EXPECT_EQ(c.connection.Output().QueuedBytes(), 3000);

  // The peer takes one reply: still at the bound's edge it reads on.
  c.socket.SetSendRoom(1000);
  c.Run();
  EXPECT_EQ(c.connection.Output().QueuedBytes(), 2000);
  c.Run();  // reads the rest
  c.Run();  // and parses it
  EXPECT_EQ(c.lines, "1\n2\n3\n4\n5\n");
  EXPECT_EQ(c.connection.Output().QueuedBytes(), 4000);
  c.socket.SetSendRoom(SIZE_MAX);
  c.Run();
  EXPECT_EQ(c.connection.Output().QueuedBytes(), 0);
  EXPECT_EQ(c.socket.Sent().size(), 5000u);
}

TEST(TcpConnectionTest, ClosedConnectionReleasesItsPacketsAndBuffersAtOnce) {
  LineConnection c;
  c.reply_size = 100000;
  c.socket.SetSendRoom(0);
  c.socket.Feed("a\nb\npartial");
  c.Run();
  c.Run();
  EXPECT_EQ(c.connection.Output().QueuedBytes(), 200000);
  EXPECT_GT(c.connection.Output().AllocatedPacketCount(), 0);

  c.socket.FeedClose();
  c.Run();  // sees the close
  EXPECT_FALSE(c.connection.IsConnected());
  EXPECT_EQ(c.connection.Output().QueuedBytes(), 0);
  EXPECT_FALSE(c.connection.HasQueuedPackets());
  EXPECT_EQ(c.connection.Output().AllocatedPacketCount(), 0);
  // Passes of a closed connection cost nothing and stay empty.
  c.Run();
  EXPECT_EQ(c.connection.Output().AllocatedPacketCount(), 0);
}

}  // namespace
