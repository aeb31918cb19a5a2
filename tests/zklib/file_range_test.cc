// File ranges in the send queue: sent by the kernel after a packet's bytes,
// in order, across partial sends, with the file held open until sent.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/zklib/fed_socket.h"
#include "tests/zklib/socket_test_util.h"
#include "zklib/inet/socket/custom_socket.h"
#include "zklib/inet/socket/send_packet_pool.h"
#include "zklib/inet/socket/tcp_connection.h"
#include "zklib/os/file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <signal.h>
#endif

namespace {

using zklib::inet::socket::CCustomSocket;
using zklib::inet::socket::CDataPacket;
using zklib::inet::socket::CSendPacketPool;
using zklib::inet::socket::FileRange;
using zklib::inet::socket::tagRecvBuffer;
using zklib::inet::socket::TcpConnection;

// A send queue and the fed socket it is sent through.
class FedQueue : public CSendPacketPool, public sockettest::FedSocket {};

// A file of `bytes` in a fresh temporary folder, opened for reading.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) : path_(dir_ / "range.bin") {
    const int fd = zklib::os::OpenFile(path_, O_WRONLY | O_CREAT | O_TRUNC);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      const int64_t n = zklib::os::WriteFile(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    zklib::os::CloseFile(fd);
  }
  int Open() const { return zklib::os::OpenFile(path_, O_RDONLY); }
  const std::string& path() const { return path_; }

 private:
  test_support::TempDir dir_{"file_range_test-"};
  std::string path_;
};

bool IsOpen(int fd) {
#ifdef _WIN32
  return ::_get_osfhandle(fd) != -1;
#else
  return ::fcntl(fd, F_GETFD) != -1;
#endif
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return bytes;
}

TEST(FileRangeTest, RangeFollowsItsPacketsBytesAcrossPartialSends) {
  const TempFile file("0123456789abcdef");
  FedQueue socket;
  CDataPacket* head = socket.GetPacket();
  head->Write("HEAD", 4);
  const int fd = file.Open();
  head->AttachFile(FileRange(fd, 4, 10));  // "456789abcd"
  socket.QueuePacket(head);
  CDataPacket* next = socket.GetPacket();
  next->Write("next", 4);
  socket.QueuePacket(next);
  EXPECT_EQ(socket.QueuedBytes(), 18);
  EXPECT_EQ(socket.QueuedFiles(), 1);

  // Room runs out inside the bytes, then inside the range, then is gone.
  for (const size_t room : {3, 4, 0, 5}) {
    socket.SetSendRoom(room);
    socket.SendPending(socket);
  }
  EXPECT_EQ(socket.Sent(), "HEAD456789ab");
  EXPECT_TRUE(IsOpen(fd));  // still queued
  EXPECT_EQ(socket.QueuedFiles(), 1);

  socket.SetSendRoom(100);
  socket.SendPending(socket);
  EXPECT_EQ(socket.Sent(), "HEAD456789abcdnext");
  EXPECT_FALSE(IsOpen(fd));  // closed once sent
  EXPECT_EQ(socket.QueuedFiles(), 0);
  EXPECT_EQ(socket.QueuedBytes(), 0);
  EXPECT_FALSE(socket.HasQueuedPackets());
}

TEST(FileRangeTest, DroppedQueueAndEmptyRangeCloseTheirFiles) {
  const TempFile file("content");
  FedQueue socket;
  socket.SetSendRoom(0);

  CDataPacket* queued = socket.GetPacket();
  const int queued_fd = file.Open();
  queued->AttachFile(FileRange(queued_fd, 0, 7));  // a range with no bytes before it
  socket.QueuePacket(queued);
  EXPECT_TRUE(socket.HasQueuedPackets());

  CDataPacket* empty = socket.GetPacket();
  const int empty_fd = file.Open();
  empty->AttachFile(FileRange(empty_fd, 7, 0));
  socket.QueuePacket(empty);  // nothing to send: back to the free list
  EXPECT_FALSE(IsOpen(empty_fd));

  socket.ReleasePackets();  // a closed connection's queue
  EXPECT_FALSE(IsOpen(queued_fd));
  EXPECT_EQ(socket.QueuedFiles(), 0);
}

// Both ends of one loopback TCP connection; the server end is non-blocking
// with the small send buffer the file server uses.
struct LoopbackPair {
  int server = -1;
  int client = -1;
  LoopbackPair() {
    const int listener = sockettest::net::OpenTcp();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    client = sockettest::net::OpenTcp();
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    server = static_cast<int>(::accept(listener, nullptr, nullptr));
    sockettest::net::CloseTcp(listener);
    const int small = 32768;
    ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small),
                 sizeof small);
  }
  ~LoopbackPair() {
    if (client != -1) sockettest::net::CloseTcp(client);
  }
};

// A send queue and the socket it is sent through.
class AttachedSocket : public CSendPacketPool, public CCustomSocket {
 public:
  explicit AttachedSocket(int handle) {
    SetBlocking(false);
    Attach(handle);
  }
};

// Sends what is queued, waiting for room, until it is all sent or the
// connection is gone.
void SendAll(AttachedSocket& socket) {
  while (socket.IsConnected() && socket.HasQueuedPackets()) {
    sockettest::net::WaitWritable(socket.GetHandle(), 100);
    socket.SendPending(socket);
  }
}

TEST(FileRangeTest, LargeRangeArrivesWholeThroughAFullSocketBuffer) {
  const std::string content = Pattern(3 << 20);
  const TempFile file(content);
  LoopbackPair pair;
  AttachedSocket socket(pair.server);
  CDataPacket* packet = socket.GetPacket();
  packet->Write("H", 1);
  packet->AttachFile(FileRange(file.Open(), 1, static_cast<int64_t>(content.size()) - 1));
  socket.QueuePacket(packet);

  std::string received;
  std::thread reader([&] {
    char buffer[7000];  // small reads keep the sender's buffer full
    while (received.size() < content.size()) {
      const auto n = ::recv(pair.client, buffer, static_cast<int>(sizeof buffer), 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
  });
  SendAll(socket);
  reader.join();
  EXPECT_TRUE(socket.IsConnected());
  ASSERT_EQ(received.size(), content.size());
  EXPECT_EQ(received[0], 'H');
  EXPECT_EQ(received.compare(1, std::string::npos, content, 1), 0);
  EXPECT_EQ(socket.QueuedFiles(), 0);
}

#ifndef _WIN32
std::atomic<int> pipe_signals{0};
void CountPipeSignal(int) {
  pipe_signals.fetch_add(1);
}
#endif

// On Windows there is no SIGPIPE to count: the same sends must still close
// the connection.
TEST(FileRangeTest, PeerClosingMidRangeClosesTheConnectionWithoutSigpipe) {
  const std::string content = Pattern(4 << 20);
  const TempFile file(content);
#ifndef _WIN32
  struct sigaction counting {};
  counting.sa_handler = CountPipeSignal;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &counting, &previous);
  pipe_signals.store(0);
#endif

  LoopbackPair pair;
  AttachedSocket socket(pair.server);
  const int fd = file.Open();
  CDataPacket* packet = socket.GetPacket();
  packet->AttachFile(FileRange(fd, 0, static_cast<int64_t>(content.size())));
  socket.QueuePacket(packet);
  socket.SendPending(socket);  // fills the buffers
  char some[1000];
  ASSERT_GT(::recv(pair.client, some, static_cast<int>(sizeof some), 0), 0);
  sockettest::net::CloseTcp(pair.client);  // unread data: the peer resets the connection
  pair.client = -1;
  SendAll(socket);
  // A second send attempt on the dead connection, as a later pass would.
  EXPECT_FALSE(socket.IsConnected());
  socket.ReleasePackets();
  EXPECT_FALSE(IsOpen(fd));

  // A send after this end was shut down always fails with EPIPE, the
  // case that raises the signal.
  LoopbackPair again;
  AttachedSocket raw(again.server);
#ifdef _WIN32
  ::shutdown(static_cast<SOCKET>(raw.GetHandle()), SD_SEND);
#else
  ::shutdown(raw.GetHandle(), SHUT_WR);
#endif
  const int read_fd = file.Open();
  EXPECT_EQ(raw.SendFile(read_fd, 0, 1 << 20), -1);
  zklib::os::CloseFile(read_fd);
  EXPECT_FALSE(raw.IsConnected());

#ifndef _WIN32
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(pipe_signals.load(), 0);
#endif
}

TEST(FileRangeTest, FileShorterThanItsRangeClosesTheConnection) {
  const TempFile file("short");
  LoopbackPair pair;
  AttachedSocket socket(pair.server);
  CDataPacket* packet = socket.GetPacket();
  packet->Write("H", 1);
  packet->AttachFile(FileRange(file.Open(), 0, 100));  // the peer would wait for 95 more
  socket.QueuePacket(packet);
  SendAll(socket);
  EXPECT_FALSE(socket.IsConnected());
}

#ifndef _WIN32
// A peer that asks for one large file after another (the game loading its
// movies): the first reply gets the lone send size, which the connection
// keeps while nothing is queued, so the next one needs no resizing; a queue
// of several replies goes back to the usual size. (Windows cannot tell the
// unacknowledged bytes, so it never takes the lone size.)
TEST(FileRangeTest, LoneReplySendSizeIsKeptUntilAQueueNeedsTheUsualOne) {
  constexpr int kUsual = 65536;
  constexpr int kLone = 1 << 20;
  const std::string content = Pattern(512 << 10);
  const TempFile file(content);
  LoopbackPair pair;
  ::setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &kUsual, sizeof kUsual);
  sockettest::net::SetReadLimit(pair.client, 10);  // a reply that stops short fails the test
  const int server = pair.server;
  auto socket = std::make_unique<CCustomSocket>();
  socket->SetBlocking(false);
  socket->Attach(pair.server);
  TcpConnection connection(std::move(socket), nullptr);
  connection.SetSendBufferSizes(kUsual, kLone);
  // Every line asks for the whole file.
  connection.SetMessageCallback([&](TcpConnection& c, tagRecvBuffer& pending) {
    for (; pending.UnreadLength() > 0; ++pending.read_pos) {
      if (pending.Unread()[0] != '\n') continue;
      CDataPacket* packet = c.Output().GetPacket();
      packet->Write("H", 1);
      packet->AttachFile(FileRange(file.Open(), 0, static_cast<int64_t>(content.size())));
      c.Output().QueuePacket(packet);
    }
  });
  const auto send_size = [server] {
    int bytes = 0;
    socklen_t length = sizeof bytes;
    ::getsockopt(server, SOL_SOCKET, SO_SNDBUF, &bytes, &length);
    return bytes;
  };
  // Asks, then runs passes until every reply has arrived in full; the
  // send size of the first pass that sent.
  const auto ask = [&](const std::string& lines) {
    int first_pass_size = 0;
    EXPECT_EQ(::send(pair.client, lines.data(), lines.size(), 0),
              static_cast<ssize_t>(lines.size()));
    EXPECT_GT(sockettest::net::WaitReadable(server, 5000), 0);
    const size_t want = lines.size() * (content.size() + 1);
    std::atomic<size_t> received{0};
    std::thread reader([&] {
      std::string buffer(1 << 16, '\0');
      while (received.load() < want) {
        const auto n = ::recv(pair.client, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        received.fetch_add(static_cast<size_t>(n));
      }
    });
    for (int pass = 0; pass < 100000 && connection.IsConnected() && received.load() < want;
         ++pass) {
      connection.Run();
      if (first_pass_size == 0 && connection.SentInLastPass()) first_pass_size = send_size();
      if (connection.HasQueuedPackets()) sockettest::net::WaitWritable(server, 100);
    }
    reader.join();
    EXPECT_EQ(received.load(), want);
    return first_pass_size;
  };

  EXPECT_GE(ask("\n"), kLone);
  EXPECT_GE(send_size(), kLone);
  connection.Run();  // nothing queued: the size stays
  EXPECT_GE(send_size(), kLone);
  EXPECT_GE(ask("\n"), kLone);
  EXPECT_GE(send_size(), kLone);
  // Two at once: the usual size while both are queued (the second, once
  // alone, may take the lone size again).
  EXPECT_LT(ask("\n\n"), kLone);
  EXPECT_TRUE(connection.IsConnected());
}
#endif

}  // namespace
