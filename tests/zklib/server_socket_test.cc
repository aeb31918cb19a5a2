#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/zklib/socket_test_util.h"
#include "zklib/inet/socket/custom_server_socket.h"

namespace {

using sockettest::LogCapture;
using sockettest::LoopbackClient;
using sockettest::WaitFor;
using zklib::inet::socket::CCustomServerClientSocket;
using zklib::inet::socket::CCustomServerSocket;
using zklib::inet::socket::tagRecvBuffer;

// Sends back whatever it receives.
class EchoClient : public CCustomServerClientSocket {
 public:
  using CCustomServerClientSocket::CCustomServerClientSocket;
  // Echoes all unread bytes as one queued packet, then marks the whole buffer consumed.
  // SwapRecvBuffers runs on every call, even when nothing was pending.
  void ProcessRecvBuffer(tagRecvBuffer& pending) override {
    if (pending.UnreadLength() > 0) {
      auto* packet = GetPacket();
      packet->Write(pending.Unread(), static_cast<size_t>(pending.UnreadLength()));
      QueuePacket(packet);
      pending.read_pos = pending.length;
    }
    SwapRecvBuffers();
  }
};

class EchoServer : public CCustomServerSocket {
 public:
  EchoServer() {
    SetName("Echo");
    SetHost("127.0.0.1");
    // Port 0 lets the OS choose a free port, which the tests read back with GetLocalPort.
    SetPort(0);
  }
  // Stop must run here: inside the base destructor, virtual calls no longer reach EchoServer's
  // overrides, and these counters are already gone.
  ~EchoServer() override { Stop(); }

  // Runs once per accepted connection; ntohs turns the peer port from network order into host
  // order.
  std::unique_ptr<CCustomServerClientSocket> CreateClientSocket(int handle,
                                                                const sockaddr_in* peer) override {
    ++created;
    last_peer_port = ntohs(peer->sin_port);
    return std::make_unique<EchoClient>(handle, peer);
  }
  void DestroyClientSocket(std::unique_ptr<CCustomServerClientSocket> client) override {
    ++destroyed;
    client.reset();
  }
  void OnStopped() override { ++stopped_calls; }

  // The counters are atomic because server threads write them while the test thread reads them.
  // stopped_calls is only checked after Stop has returned.
  std::atomic<int> created{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> last_peer_port{0};
  int stopped_calls = 0;
};

class ServerSocketTest : public ::testing::Test {
 protected:
  // Start binds and listens before the data thread starts. A port above 0 shows that the OS
  // assigned one.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(server_.StartDataThread());
    port_ = server_.GetLocalPort();
    ASSERT_GT(port_, 0);
  }

  EchoServer server_;
  int port_ = 0;
};

TEST_F(ServerSocketTest, EchoesForSeveralClientsAtOnce) {
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  // All three clients connect before any traffic, so the server holds three connections at the
  // same time.
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<LoopbackClient>(port_));
    ASSERT_TRUE(clients.back()->connected());
  }
  // Each message is read back before the next one is written, so replies cannot interleave. A
  // created count of exactly 3 shows that no connection was remade.
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < clients.size(); ++i) {
      const std::string message = "client " + std::to_string(i) + " round " + std::to_string(round);
      ASSERT_TRUE(clients[i]->Write(message));
      EXPECT_EQ(clients[i]->Read(message.size()), message);
    }
  }
  EXPECT_EQ(server_.created.load(), 3);
}

TEST_F(ServerSocketTest, LargeReplyLeavesInOrderAcrossManyPasses) {
  // More than the kernel buffers hold: the sends block part-way and resume
  // from the same byte in later passes.
  std::string message(768 << 10, '\0');
  // Byte i is the low byte of i*7 + i/4096. For example, i=4097 gives 28679+1=28680, whose low
  // byte is 8. A shifted or repeated block would therefore not match.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 7 + i / 4096);
  LoopbackClient client(port_);
  // The write runs on its own thread because the server cannot echo more until the client drains
  // its receive buffer. Doing both on one thread could block both sides.
  std::thread writer([&] { client.Write(message); });
  const std::string echoed = client.Read(message.size());
  writer.join();
  ASSERT_EQ(echoed.size(), message.size());
  // EXPECT_TRUE on the comparison keeps a mismatch from printing both 768 KiB buffers.
  EXPECT_TRUE(echoed == message);
}

TEST_F(ServerSocketTest, PeerThatClosesIsDropped) {
  {
    LoopbackClient client(port_);
    ASSERT_TRUE(client.connected());
  }
  // The client closed when its scope ended. The server must notice the end of file and destroy its
  // client socket within WaitFor's 5 s.
  EXPECT_TRUE(WaitFor([&] { return server_.destroyed.load() == 1; }));
  EXPECT_EQ(server_.created.load(), 1);
}

TEST_F(ServerSocketTest, StartTwiceKeepsTheFirstSocket) {
  const int handle = server_.GetHandle();
  // A second Start still reports success but keeps the existing socket and port.
  EXPECT_TRUE(server_.Start());
  EXPECT_EQ(server_.GetHandle(), handle);
  EXPECT_EQ(server_.GetLocalPort(), port_);
}

TEST_F(ServerSocketTest, StopWakesBothThreadsAndClosesClients) {
  LoopbackClient client(port_);
  ASSERT_TRUE(client.Write("x"));
  ASSERT_EQ(client.Read(1), "x");
  // The accept thread waits up to 3000 ms for connections and the data
  // thread up to 20 ms per cycle; Stop must not wait either out.
  const auto before = std::chrono::steady_clock::now();
  server_.Stop();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_LT(took, std::chrono::milliseconds(CCustomServerSocket::kAcceptWaitMs / 2));
  EXPECT_TRUE(server_.IsStopped());
  // OnStopped ran once, the one served client was destroyed, and its peer reads end of file.
  EXPECT_EQ(server_.stopped_calls, 1);
  EXPECT_EQ(server_.destroyed.load(), 1);
  EXPECT_TRUE(client.SeesClose());
  server_.Stop();  // already stopped: nothing happens
  EXPECT_EQ(server_.stopped_calls, 1);
}

TEST_F(ServerSocketTest, TakenPortFailsAndStopAllowsAnotherPort) {
  LogCapture log;
  EchoServer second;
  second.SetPort(port_);
  // The port is already bound by the fixture's server, so binding fails. The failure is logged at
  // level 3 with the server name, host and port.
  EXPECT_FALSE(second.Start());
  EXPECT_TRUE(log.Contains(3, "绑定Echo服务器套接字到127.0.0.1:" + std::to_string(port_) + "失败"));
  EXPECT_FALSE(second.IsStopped());  // a failed start still counts as started
  // Stop after a failed start closes the socket and resets the handle to -1.
  second.Stop();
  EXPECT_TRUE(second.IsStopped());
  EXPECT_EQ(second.GetHandle(), -1);

  // The same object can start again after Stop once the port is free.
  second.SetPort(0);
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(second.StartDataThread());
  EXPECT_NE(second.GetLocalPort(), port_);
  LoopbackClient client(second.GetLocalPort());
  ASSERT_TRUE(client.Write("again"));
  EXPECT_EQ(client.Read(5), "again");
}

TEST(ServerSocketLifecycleTest, ConnectionsQueueUntilTheDataThreadStarts) {
  EchoServer server;
  // Started too early, the data thread ends at once; starting it again
  // after Start gives a serving one.
  ASSERT_TRUE(server.StartDataThread());
  ASSERT_TRUE(server.Start());
  LoopbackClient client(server.GetLocalPort());
  ASSERT_TRUE(client.Write("early"));
  // The connection is accepted and its client created without a data thread. Its echo comes only
  // after the second StartDataThread.
  ASSERT_TRUE(WaitFor([&] { return server.created.load() == 1; }));
  ASSERT_TRUE(server.StartDataThread());
  EXPECT_EQ(client.Read(5), "early");
}

// The server never got a data thread, yet destroying it still closes the accepted connection.
TEST(ServerSocketLifecycleTest, DestroyingANeverServedServerClosesItsConnections) {
  auto server = std::make_unique<EchoServer>();
  ASSERT_TRUE(server->Start());
  LoopbackClient client(server->GetLocalPort());
  ASSERT_TRUE(WaitFor([&] { return server->created.load() == 1; }));
  server.reset();
  EXPECT_TRUE(client.SeesClose());
}

TEST(ServerSocketLifecycleTest, NameKeepsAtMost255Utf16Units) {
  EchoServer server;
  std::string name;
  // 254 three-byte characters take one UTF-16 unit each, 254 units in all. The four-byte character
  // needs two units, which would make 256, over the 255 limit. It is dropped whole, leaving 254*3
  // = 762 bytes.
  for (int i = 0; i < 254; ++i) name += "\xE4\xBC\x9A";  // one unit each
  name += "\xF0\x9F\x98\x80";                            // a pair: would make 256
  server.SetName(name);
  EXPECT_EQ(server.GetName().size(), 254u * 3);
}

}  // namespace
