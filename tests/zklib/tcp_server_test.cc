/*
 * Tests TcpServer, which is driven by callbacks, through an EchoServer wrapper. Its new-connection
 * callback gives each connection an echo message callback and a close counter. The fixture starts
 * listening and the data thread on an OS-chosen port. The tests repeat the echo, large-transfer,
 * close, start, stop, bind-failure and lifecycle checks, and add two more: a retention test, where
 * an ended connection is kept for a set time without passes and then its context is destroyed, and
 * a test that Post runs tasks in order on the data thread.
 */
#include "zklib/inet/socket/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/zklib/socket_test_util.h"

namespace {

using sockettest::LogCapture;
using sockettest::LoopbackClient;
using sockettest::WaitFor;
using zklib::inet::socket::tagRecvBuffer;
using zklib::inet::socket::TcpConnection;
using zklib::inet::socket::TcpServer;

// Sends back whatever its connections receive; counts connections made
// and ended.
class EchoServer {
 public:
  EchoServer() {
    server.SetName("Echo");
    server.SetHost("127.0.0.1");
    server.SetPort(0);
    // Runs once per accepted connection and installs that connection's own message and close
    // callbacks.
    server.SetNewConnectionCallback([this](TcpConnection& connection) {
      ++created;
      last_peer_port = connection.GetPeerPort();
      connection.SetMessageCallback([](TcpConnection& c, tagRecvBuffer& pending) {
        // Echoes the unread bytes as one packet and then consumes the whole buffer, so they are
        // not sent twice.
        if (pending.UnreadLength() == 0) return;
        auto* packet = c.Output().GetPacket();
        packet->Write(pending.Unread(), static_cast<size_t>(pending.UnreadLength()));
        c.Output().QueuePacket(packet);
        pending.read_pos = pending.length;
      });
      connection.SetCloseCallback([this](TcpConnection&) { ++closed; });
    });
    server.SetStoppedCallback([this] { ++stopped_calls; });
  }

  TcpServer server;
  std::atomic<int> created{0};
  std::atomic<int> closed{0};
  std::atomic<int> last_peer_port{0};
  // Plain int, read only after Stop has returned on the test thread.
  int stopped_calls = 0;
};

class TcpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(server_.StartDataThread());
    port_ = server_.GetLocalPort();
    ASSERT_GT(port_, 0);
  }

  EchoServer echo_;
  // Binds to the server inside echo_, which must stay declared first so it is constructed before
  // this reference is used.
  TcpServer& server_ = echo_.server;
  int port_ = 0;
};

TEST_F(TcpServerTest, EchoesForSeveralClientsAtOnce) {
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<LoopbackClient>(port_));
    ASSERT_TRUE(clients.back()->connected());
  }
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < clients.size(); ++i) {
      const std::string message = "client " + std::to_string(i) + " round " + std::to_string(round);
      ASSERT_TRUE(clients[i]->Write(message));
      EXPECT_EQ(clients[i]->Read(message.size()), message);
    }
  }
  EXPECT_EQ(echo_.created.load(), 3);
}

TEST_F(TcpServerTest, LargeReplyLeavesInOrderAcrossManyPasses) {
  // More than the kernel buffers hold: the sends block part-way and resume
  // from the same byte in later passes.
  std::string message(768 << 10, '\0');
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 7 + i / 4096);
  LoopbackClient client(port_);
  std::thread writer([&] { client.Write(message); });
  const std::string echoed = client.Read(message.size());
  writer.join();
  ASSERT_EQ(echoed.size(), message.size());
  EXPECT_TRUE(echoed == message);
}

TEST_F(TcpServerTest, PeerThatClosesIsDropped) {
  {
    LoopbackClient client(port_);
    ASSERT_TRUE(client.connected());
  }
  // The close callback fires once when the peer's end is seen.
  EXPECT_TRUE(WaitFor([&] { return echo_.closed.load() == 1; }));
  EXPECT_EQ(echo_.created.load(), 1);
}

// Counts its own destruction.
class CountedContext : public zklib::inet::socket::ConnectionContext {
 public:
  // Bumps the shared counter on destruction, so the test can see when the server releases a
  // connection's context.
  explicit CountedContext(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~CountedContext() override { ++destroyed_; }

 private:
  std::atomic<int>& destroyed_;
};

TEST(TcpServerRetentionTest, EndedConnectionIsKeptWithoutPassesThenDestroyed) {
  // Ended connections add nothing to the passes' work while they are kept.
  EchoServer echo;
  TcpServer& server = echo.server;
  std::atomic<int> passes{0};
  std::atomic<int> destroyed{0};
  // Replaces the wrapper's callback: these connections echo nothing, count their passes and own a
  // CountedContext.
  server.SetNewConnectionCallback([&](TcpConnection& connection) {
    ++echo.created;
    connection.SetCloseCallback([&](TcpConnection&) { ++echo.closed; });
    connection.SetPassCallback([&](TcpConnection&) { ++passes; });
    connection.SetContext(std::make_unique<CountedContext>(destroyed));
  });
  // The checks below, at 1200 and 1400 ms after the client left, show this value is in
  // milliseconds.
  server.SetDisconnectedRetention(1500);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.StartDataThread());
  // The server sees the end after the client left, never before.
  std::chrono::steady_clock::time_point left_at;
  {
    LoopbackClient client(server.GetLocalPort());
    ASSERT_TRUE(client.connected());
    // Waiting for a pass ensures the connection is being served before the client leaves. left_at
    // is taken before the close, so it is never later than the moment the server sees the end.
    ASSERT_TRUE(WaitFor([&] { return passes.load() > 0; }));
    left_at = std::chrono::steady_clock::now();
  }
  ASSERT_TRUE(WaitFor([&] { return echo.closed.load() == 1; }));
  const int passes_at_close = passes.load();
  // The data thread makes a pass at least every 20 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // At one pass per 20 ms, 200 ms would add about ten passes if the ended connection were still
  // served. At most one more is allowed.
  EXPECT_LE(passes.load(), passes_at_close + 1);
  // The check is skipped when slow scheduling already ran past 1200 ms, since the context could
  // then be gone legitimately.
  if (std::chrono::steady_clock::now() - left_at < std::chrono::milliseconds(1200)) {
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_TRUE(WaitFor([&] { return destroyed.load() == 1; }));
  // 1400 ms leaves 100 ms of slack below the 1500 ms retention.
  EXPECT_GE(std::chrono::steady_clock::now() - left_at, std::chrono::milliseconds(1400));
}

TEST_F(TcpServerTest, StartTwiceKeepsTheFirstSocket) {
  const int handle = server_.ListenHandle();
  // A second Start reports success but keeps the listening handle and port.
  EXPECT_TRUE(server_.Start());
  EXPECT_EQ(server_.ListenHandle(), handle);
  EXPECT_EQ(server_.GetLocalPort(), port_);
}

TEST_F(TcpServerTest, StopWakesBothThreadsAndClosesClients) {
  LoopbackClient client(port_);
  ASSERT_TRUE(client.Write("x"));
  ASSERT_EQ(client.Read(1), "x");
  // The accept thread waits up to 3000 ms for connections and the data
  // thread up to 20 ms per cycle; Stop must not wait either out.
  const auto before = std::chrono::steady_clock::now();
  server_.Stop();
  const auto took = std::chrono::steady_clock::now() - before;
  // Stop must return in under half of the acceptor's accept wait.
  EXPECT_LT(took, std::chrono::milliseconds(zklib::inet::socket::Acceptor::kAcceptWaitMs / 2));
  EXPECT_TRUE(server_.IsStopped());
  EXPECT_EQ(echo_.stopped_calls, 1);
  EXPECT_EQ(echo_.closed.load(), 1);
  EXPECT_TRUE(client.SeesClose());
  server_.Stop();  // already stopped: nothing happens
  EXPECT_EQ(echo_.stopped_calls, 1);
}

TEST_F(TcpServerTest, TakenPortFailsAndStopAllowsAnotherPort) {
  LogCapture log;
  EchoServer second_echo;
  TcpServer& second = second_echo.server;
  second.SetPort(port_);
  // The port is already bound by the fixture, so binding fails and is logged at level 3 with the
  // name, host and port.
  EXPECT_FALSE(second.Start());
  EXPECT_TRUE(log.Contains(3, "绑定Echo服务器套接字到127.0.0.1:" + std::to_string(port_) + "失败"));
  EXPECT_FALSE(second.IsStopped());  // a failed start still counts as started
  // Stop after the failed start closes the socket and sets the listening handle to -1.
  second.Stop();
  EXPECT_TRUE(second.IsStopped());
  EXPECT_EQ(second.ListenHandle(), -1);

  second.SetPort(0);
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(second.StartDataThread());
  EXPECT_NE(second.GetLocalPort(), port_);
  LoopbackClient client(second.GetLocalPort());
  ASSERT_TRUE(client.Write("again"));
  EXPECT_EQ(client.Read(5), "again");
}

TEST(TcpServerLifecycleTest, ConnectionsQueueUntilTheDataThreadStarts) {
  EchoServer echo;
  TcpServer& server = echo.server;
  // Started too early, the data thread ends at once; starting it again
  // after Start gives a serving one.
  ASSERT_TRUE(server.StartDataThread());
  ASSERT_TRUE(server.Start());
  LoopbackClient client(server.GetLocalPort());
  ASSERT_TRUE(client.Write("early"));
  // Connections are accepted and created before a data thread exists. The echo arrives only after
  // the second StartDataThread.
  ASSERT_TRUE(WaitFor([&] { return echo.created.load() == 1; }));
  ASSERT_TRUE(server.StartDataThread());
  EXPECT_EQ(client.Read(5), "early");
}

TEST(TcpServerLifecycleTest, DestroyingANeverServedServerClosesItsConnections) {
  auto echo = std::make_unique<EchoServer>();
  ASSERT_TRUE(echo->server.Start());
  LoopbackClient client(echo->server.GetLocalPort());
  ASSERT_TRUE(WaitFor([&] { return echo->created.load() == 1; }));
  // Destroying a server that never had a data thread still closes its accepted connection.
  echo.reset();
  EXPECT_TRUE(client.SeesClose());
}

TEST(TcpServerLifecycleTest, NameKeepsAtMost255Utf16Units) {
  TcpServer server;
  std::string name;
  // 254 one-unit characters plus a two-unit one would need 256 UTF-16 units, so the last one is
  // dropped and 762 bytes remain.
  for (int i = 0; i < 254; ++i) name += "\xE4\xBC\x9A";  // one unit each
  name += "\xF0\x9F\x98\x80";                            // a pair: would make 256
  server.SetName(name);
  EXPECT_EQ(server.GetName().size(), 254u * 3);
}

TEST_F(TcpServerTest, PostedTasksRunInOrderOnTheDataThread) {
  std::vector<int> ran;
  std::atomic<int> count{0};
  std::thread::id data_thread;
  std::thread poster([&] {
    for (int i = 1; i <= 3; ++i) {
      // Tasks are posted from another thread. Only the data thread writes ran, and reading it
      // after the atomic count reaches 3 is ordered after those writes.
      server_.Post([&, i] {
        ran.push_back(i);
        data_thread = std::this_thread::get_id();
        count.fetch_add(1);
      });
    }
  });
  poster.join();
  ASSERT_TRUE(WaitFor([&] { return count.load() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  // The recorded thread differs from the test thread, so the tasks did not run inline in Post.
  EXPECT_NE(data_thread, std::this_thread::get_id());
}

}  // namespace
