// loopback_throughput: the ceiling for bulk replies on this machine. One
// thread sends buffers over a loopback TCP connection as fast as it can,
// another receives and discards them.
//
//   loopback_throughput [--seconds S] [--write-size BYTES]
// Output: mbps=… bytes=… seconds=…

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Binds to loopback with the port left at zero, so the kernel picks a free one; getsockname reads
// that port back into `port`. Any failing step returns -1.
int Listen(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Connects to the listener on loopback and sets TCP_NODELAY, turning off Nagle's algorithm so the
// tail of a buffer is not held back waiting for more data.
int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return -1;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  size_t write_size = 1 << 20;
  // Flags are read in pairs, so an unknown flag or a trailing flag without a value is skipped.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--seconds") {
      seconds = std::atof(argv[i + 1]);
    } else if (arg == "--write-size") {
      write_size = std::strtoul(argv[i + 1], nullptr, 10);
    }
  }
  // atof and strtoul give 0 for non-numeric text, so a malformed value fails these bounds: 0 <
  // seconds <= 60 and 1 <= write size <= 64 MiB.
  if (seconds <= 0 || seconds > 60 || write_size == 0 || write_size > (64u << 20)) {
    std::fprintf(stderr, "usage: loopback_throughput [--seconds S] [--write-size BYTES]\n");
    return 2;
  }

  uint16_t port = 0;
  const int listener = Listen(port);
  if (listener < 0) {
    std::perror("listen");
    return 1;
  }
  std::atomic<unsigned long long> received{0};
  // The receiver ends when recv returns 0, after the sender's shutdown, or on an error. The
  // counter is relaxed because the main thread only reads the running total.
  std::thread receiver([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received.fetch_add(static_cast<unsigned long long>(n), std::memory_order_relaxed);
    }
    ::close(fd);
  });

  const int sender = Connect(port);
  if (sender < 0) {
    std::perror("connect");
    ::close(listener);
    receiver.join();
    return 1;
  }
  std::vector<char> buffer(write_size, 'x');
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  // The deadline is checked only between whole buffers, so a run can overrun by one buffer's send
  // time; elapsed is measured apart for that reason.
  while (Clock::now() < deadline) {
    size_t sent = 0;
    while (sent < buffer.size()) {
      const ssize_t n = ::send(sender, buffer.data() + sent, buffer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  }
  // Only bytes received by now count, not those still in socket buffers. For example, 6e9 bytes
  // over 3.000 s prints mbps=2000.0, which is bytes / elapsed / 1e6.
  const unsigned long long bytes = received.load();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  ::shutdown(sender, SHUT_WR);
  receiver.join();
  ::close(sender);
  ::close(listener);
  std::printf("mbps=%.1f bytes=%llu seconds=%.3f\n", bytes / elapsed / 1e6, bytes, elapsed);
  return 0;
}
