#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

#include "zklib/inet/socket/custom_socket.h"
#include "zklib/inet/socket/winsock-win32.h"
#include "zklib/os/file.h"

// Winsock's side of the socket. Handles are kept as int like descriptors:
// Windows' socket handles are kernel handles, small values that fit.
// Error codes are Winsock's (WSAGetLastError).

namespace zklib::inet::socket {
namespace {

SOCKET AsSocket(int handle) {
  return handle < 0 ? INVALID_SOCKET : static_cast<SOCKET>(handle);
}

bool WouldBlock(int code) {
  return code == WSAEWOULDBLOCK || code == WSAEINTR || code == WSAEINPROGRESS;
}

}  // namespace

bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int CCustomSocket::Recv(void* buffer, int size, int flags) {
  if (size <= 0) return -2;
  const int n = ::recv(AsSocket(handle_), static_cast<char*>(buffer), size, flags);
  if (n > 0) return n;
  if (n == 0) {
    Close();
    return 0;
  }
  if (blocking_) return -1;
  const int code = ::WSAGetLastError();
  if (WouldBlock(code)) return -2;
  SocketError(code);
  return -1;
}

int CCustomSocket::Send(const void* buffer, int size, int flags) {
  const char* bytes = static_cast<const char*>(buffer);
  int sent = 0;
  // Winsock raises no SIGPIPE: a peer that is gone is an error code.
  while (sent < size) {
    const int n = ::send(AsSocket(handle_), bytes + sent, size - sent, flags);
    if (n == 0) {
      Close();
      return 0;
    }
    if (n == SOCKET_ERROR) {
      const int code = ::WSAGetLastError();
      if (code == WSAEINTR) continue;
      if (blocking_) return sent;
      if (WouldBlock(code)) return sent > 0 ? sent : -2;
      SocketError(code);
      return -1;
    }
    sent += n;
  }
  return sent;
}

void CCustomSocket::BlockPipeSignalOnThisThread() {
  // Winsock raises no SIGPIPE.
}

int64_t CCustomSocket::SendFile(int fd, int64_t offset, int64_t count) {
  // Read and sent in chunks; what the socket does not take now is read
  // again on the next call.
  constexpr int kChunk = 64 * 1024;
  auto chunk = std::make_unique<char[]>(kChunk);
  int64_t sent = 0;
  while (sent < count) {
    const int want = static_cast<int>(std::min<int64_t>(count - sent, kChunk));
    int64_t got = -1;
    if (os::SeekFile(fd, offset + sent, SEEK_SET) >= 0) got = os::ReadFile(fd, chunk.get(), want);
    if (got <= 0) {
      SocketError(got == 0 ? WSAEDISCON : WSAEFAULT);  // short or unreadable file
      return -1;
    }
    const int n = Send(chunk.get(), static_cast<int>(got), 0);
    if (n == -2) return sent > 0 ? sent : -2;
    if (n <= 0) return n;
    sent += n;
    if (n < got) return sent;  // would block
  }
  return sent;
}

int CCustomSocket::CreateSocket(int family, int type, int protocol) {
  Close();
  if (!StartWinsock()) return WSANOTINITIALISED;
  // Not inherited by programs the launcher starts.
  const SOCKET handle =
      ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return ::WSAGetLastError();
  handle_ = static_cast<int>(handle);
  return 0;
}

int CCustomSocket::SetHandleNonBlocking(int handle, bool non_blocking) {
  u_long on = non_blocking ? 1 : 0;
  return ::ioctlsocket(AsSocket(handle), FIONBIO, &on) == 0 ? 0 : ::WSAGetLastError();
}

int CCustomSocket::Bind(uint32_t address, int port) {
  if (port < 0 || port > 65535) return WSAEINVAL;
  sockaddr_in wanted{};
  wanted.sin_family = AF_INET;
  wanted.sin_port = htons(static_cast<uint16_t>(port));
  wanted.sin_addr.s_addr = address;
  if (::bind(AsSocket(handle_), reinterpret_cast<const sockaddr*>(&wanted), sizeof wanted) != 0)
    return ::WSAGetLastError();
  sockaddr_in bound{};
  int length = sizeof bound;
  if (::getsockname(AsSocket(handle_), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    bound = wanted;
  local_address_ = bound;
  return 0;
}

int CCustomSocket::BindHost(const std::string& host, int port) {
  if (!StartWinsock()) return WSANOTINITIALISED;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // getaddrinfo takes the ANSI code page; host names here are ASCII or
  // punycode.
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) return rc;
  if (!found) return WSAHOST_NOT_FOUND;
  const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return Bind(address, port);
}

int CCustomSocket::Listen(int backlog) {
  return ::listen(AsSocket(handle_), backlog) == 0 ? 0 : ::WSAGetLastError();
}

int CCustomSocket::AcceptWait(int* handle, int timeout_ms, sockaddr_in* peer, int wake_fd) {
  *handle = -1;
  WSAPOLLFD waits[2] = {{AsSocket(handle_), POLLIN, 0}, {AsSocket(wake_fd), POLLIN, 0}};
  const int ready = ::WSAPoll(waits, wake_fd >= 0 ? 2 : 1, timeout_ms);
  if (ready == SOCKET_ERROR) {
    const int code = ::WSAGetLastError();
    return code == WSAEINTR ? -2 : code;
  }
  if (ready == 0) return -2;
  if (waits[0].revents & POLLNVAL) return WSAENOTSOCK;
  if (!(waits[0].revents & (POLLIN | POLLERR | POLLHUP))) return -2;  // only woken
  sockaddr_in address{};
  int length = sizeof address;
  const SOCKET accepted =
      ::accept(AsSocket(handle_), reinterpret_cast<sockaddr*>(&address), &length);
  if (accepted == INVALID_SOCKET) {
    const int code = ::WSAGetLastError();
    // The connection went away between the wait and the accept.
    switch (code) {
      case WSAEWOULDBLOCK:
      case WSAEINTR:
      case WSAECONNRESET:
      case WSAECONNABORTED:
      case WSAENETDOWN:
      case WSAEHOSTUNREACH:
      case WSAENETUNREACH:
        return -2;
      default:
        return code;
    }
  }
  ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
  *handle = static_cast<int>(accepted);
  if (peer) *peer = address;
  return 0;
}

int CCustomSocket::SetRecvBufferSize(int bytes) {
  return ::setsockopt(AsSocket(handle_), SOL_SOCKET, SO_RCVBUF,
                      reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0
             ? 0
             : ::WSAGetLastError();
}

int CCustomSocket::SetSendBufferSize(int bytes) {
  return ::setsockopt(AsSocket(handle_), SOL_SOCKET, SO_SNDBUF,
                      reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0
             ? 0
             : ::WSAGetLastError();
}

int64_t CCustomSocket::UnacknowledgedBytes() const {
  return -1;
}

int CCustomSocket::SetNoDelay() {
  const BOOL on = TRUE;
  return ::setsockopt(AsSocket(handle_), IPPROTO_TCP, TCP_NODELAY,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0
             ? 0
             : ::WSAGetLastError();
}

int CCustomSocket::SetReuseAddress() {
  // Windows rebinds a port in TIME_WAIT without asking; its SO_REUSEADDR
  // would let a second listener take a live port. Exclusive use keeps a
  // port with a live listener refused, as on POSIX.
  const BOOL on = TRUE;
  return ::setsockopt(AsSocket(handle_), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                      reinterpret_cast<const char*>(&on), sizeof on) == 0
             ? 0
             : ::WSAGetLastError();
}

void CCustomSocket::Close() {
  if (handle_ != -1) {
    ::closesocket(AsSocket(handle_));
    handle_ = -1;
  }
  connected_ = false;
  blocking_ = true;
}

}  // namespace zklib::inet::socket
