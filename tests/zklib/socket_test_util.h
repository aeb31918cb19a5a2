#pragma once
// Helpers for socket tests: a blocking loopback client, a log capture and a
// bounded wait for a condition set by another thread.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zklib/inet/socket/socket_headers.h"
#include "zklib/log.h"

// The few calls in which Winsock differs.
#ifdef _WIN32
#include "zklib/inet/socket/winsock-win32.h"

namespace sockettest::net {
inline int OpenTcp() {
  zklib::inet::socket::StartWinsock();
  return static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
}
inline void SetReadLimit(int fd, int seconds) {
  const DWORD ms = static_cast<DWORD>(seconds) * 1000;
  ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof ms);
}
inline void CloseTcp(int fd) {
  ::closesocket(static_cast<SOCKET>(fd));
}
inline constexpr int kNoSignal = 0;  // Winsock raises no SIGPIPE
// > 0 when `fd` has something to read (or was closed) within the time.
inline int WaitReadable(int fd, int timeout_ms) {
  WSAPOLLFD wait{static_cast<SOCKET>(fd), POLLRDNORM, 0};
  return ::WSAPoll(&wait, 1, timeout_ms);
}
// > 0 when `fd` has room to send within the time.
inline int WaitWritable(int fd, int timeout_ms) {
  WSAPOLLFD wait{static_cast<SOCKET>(fd), POLLWRNORM, 0};
  return ::WSAPoll(&wait, 1, timeout_ms);
}
}  // namespace sockettest::net
#else
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace sockettest::net {
inline int OpenTcp() {
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
inline void SetReadLimit(int fd, int seconds) {
  timeval limit{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}
inline void CloseTcp(int fd) {
  ::close(fd);
}
inline constexpr int kNoSignal = MSG_NOSIGNAL;
// > 0 when `fd` has something to read (or was closed) within the time.
inline int WaitReadable(int fd, int timeout_ms) {
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, timeout_ms);
}
// > 0 when `fd` has room to send within the time.
inline int WaitWritable(int fd, int timeout_ms) {
  pollfd wait{fd, POLLOUT, 0};
  return ::poll(&wait, 1, timeout_ms);
}
}  // namespace sockettest::net
#endif

namespace sockettest {

// A blocking IPv4 client of 127.0.0.1 whose reads give up after 5 s.
class LoopbackClient {
 public:
  explicit LoopbackClient(int port) {
    fd_ = net::OpenTcp();
    net::SetReadLimit(fd_, 5);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LoopbackClient() { Close(); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return connected_; }

  bool Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const auto n =
          ::send(fd_, bytes.data() + done, static_cast<int>(bytes.size() - done), net::kNoSignal);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // Exactly n bytes, or what arrived before the peer closed or 5 s passed.
  std::string Read(size_t n) {
    std::string out(n, '\0');
    size_t done = 0;
    while (done < n) {
      const auto got = ::recv(fd_, out.data() + done, static_cast<int>(n - done), 0);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    out.resize(done);
    return out;
  }

  // True when the server closed the connection (a read sees end of file).
  bool SeesClose() {
    char byte;
    return ::recv(fd_, &byte, 1, 0) == 0;
  }

  void Close() {
    if (fd_ >= 0) net::CloseTcp(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Collects log messages while it exists.
class LogCapture {
 public:
  LogCapture() { previous_ = zklib::SetLogSink(&Sink); }
  ~LogCapture() {
    zklib::SetLogSink(previous_);
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().clear();
  }

  std::vector<std::pair<int, std::string>> lines() const {
    std::lock_guard<std::mutex> guard(Mutex());
    return Lines();
  }

  bool Contains(int level, const std::string& text) const {
    for (const auto& [l, line] : lines())
      if (l == level && line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::pair<int, std::string>>& Lines() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
  }
  static int32_t Sink(int level, const char* text, int length) {
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().emplace_back(level, std::string(text, static_cast<size_t>(length)));
    return length;
  }

  zklib::LogSink previous_ = nullptr;
};

// Polls `done` until it holds or 5 s passed.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace sockettest
