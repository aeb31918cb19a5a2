/*
 * Implements the socket's system calls for POSIX and Linux. Setup calls return 0 or errno; Recv,
 * Send and SendFile return byte counts, -2 when the call would block, and -1 on failure, closing
 * through SocketError on a non-blocking socket. SIGPIPE from sendfile is handled in one of two
 * ways: SendFile checks the thread_local pipe_signal_blocked flag, set by
 * BlockPipeSignalOnThisThread, and otherwise blocks SIGPIPE only for its own loop with
 * CSigpipeBlock. Bind records the address the kernel reports, and AcceptWait polls the listener
 * together with an optional wake descriptor.
 */
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "zklib/inet/socket/custom_socket.h"

namespace zklib::inet::socket {
namespace {

// sendfile(2) has no MSG_NOSIGNAL: writing to a peer that is gone raises
// SIGPIPE at the calling thread. A thread that serves sockets blocks the
// signal once (BlockPipeSignalOnThisThread); elsewhere it is blocked
// around the call. Either way one the call raised is taken back, so the
// process's own handling of SIGPIPE never sees it.
thread_local bool pipe_signal_blocked = false;

// A set holding only SIGPIPE, used both for the thread mask and for sigtimedwait.
sigset_t PipeSignalSet() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  return pipe;
}

// The SIGPIPE raised at this thread, which has it blocked.
void TakeRaisedPipeSignal(const sigset_t& pipe) {
  // A zero timeout makes sigtimedwait a poll: it takes a pending SIGPIPE or returns at once with
  // EAGAIN, which ends the loop; only EINTR retries.
  const timespec now{};
  while (sigtimedwait(&pipe, nullptr, &now) == -1 && errno == EINTR) {
  }
}

// Blocks SIGPIPE for its lifetime and restores the saved mask in the destructor; it also notes
// whether SIGPIPE was already pending before the block.
class CSigpipeBlock {
 public:
  CSigpipeBlock() : pipe_(PipeSignalSet()) {
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    pending_before_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~CSigpipeBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  CSigpipeBlock(const CSigpipeBlock&) = delete;
  CSigpipeBlock& operator=(const CSigpipeBlock&) = delete;

  // After EPIPE: takes the SIGPIPE the call raised (not one that was
  // already pending for someone else).
  void TakeRaised() {
    if (!pending_before_) TakeRaisedPipeSignal(pipe_);
  }

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool pending_before_ = false;
};

}  // namespace

int CCustomSocket::Recv(void* buffer, int size, int flags) {
  // A non-positive size returns -2 before any call, so an empty read is never taken for recv's 0,
  // which means the peer closed.
  if (size <= 0) return -2;
  const ssize_t n = ::recv(handle_, buffer, static_cast<size_t>(size), flags);
  if (n > 0) return static_cast<int>(n);
  if (n == 0) {
    Close();
    return 0;
  }
  // On a blocking socket a failure returns -1 without SocketError, so the handle stays open and
  // LastError is unchanged.
  if (blocking_) return -1;
  const int code = errno;
  // EINTR is reported as would-block rather than retried here, unlike Send.
  if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR) return -2;
  SocketError(code);
  return -1;
}

int CCustomSocket::Send(const void* buffer, int size, int flags) {
  const char* bytes = static_cast<const char*>(buffer);
  int sent = 0;
  while (sent < size) {
    const ssize_t n =
        ::send(handle_, bytes + sent, static_cast<size_t>(size - sent), flags | MSG_NOSIGNAL);
    if (n == 0) {
      Close();
      return 0;
    }
    if (n < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      // A blocking socket returns the partial count and stays open.
      if (blocking_) return sent;
      // For example, 3000 of 10000 bytes sent and then EAGAIN returns 3000; EAGAIN on the first
      // attempt returns -2.
      if (code == EAGAIN || code == EWOULDBLOCK) return sent > 0 ? sent : -2;
      SocketError(code);
      return -1;
    }
    sent += static_cast<int>(n);
  }
  return sent;
}

void CCustomSocket::BlockPipeSignalOnThisThread() {
  // The flag is per thread, so each thread calls pthread_sigmask once; if that call fails the flag
  // stays false and SendFile falls back to the scoped block.
  if (pipe_signal_blocked) return;
  const sigset_t pipe = PipeSignalSet();
  pipe_signal_blocked = pthread_sigmask(SIG_BLOCK, &pipe, nullptr) == 0;
}

int64_t CCustomSocket::SendFile(int fd, int64_t offset, int64_t count) {
  std::optional<CSigpipeBlock> block;
  // The scoped block is built only when the thread lacks the permanent one, so SendFile costs no
  // mask calls on a serving thread.
  if (!pipe_signal_blocked) block.emplace();
  int64_t sent = 0;
  while (sent < count) {
    // A fresh copy of the offset for each call; sendfile advances `at` and leaves fd's own file
    // position alone.
    off_t at = static_cast<off_t>(offset + sent);
    // Each call asks for at most 1 << 30 bytes, so a 3 GiB range takes at least three calls.
    const auto want = static_cast<size_t>(std::min<int64_t>(count - sent, 1 << 30));
    const ssize_t n = ::sendfile(handle_, fd, &at, want);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n == 0) {
      SocketError(EIO);  // the file is shorter than the range
      return -1;
    }
    const int code = errno;
    if (code == EINTR) continue;
    // The SIGPIPE raised by this call is pending on a thread that has it blocked; it is taken here
    // so it is not delivered later, either when the mask is restored or to another handler.
    if (code == EPIPE) {
      if (block)
        block->TakeRaised();
      else
        TakeRaisedPipeSignal(PipeSignalSet());
    }
    if (blocking_) return sent;
    if (code == EAGAIN || code == EWOULDBLOCK) return sent > 0 ? sent : -2;
    SocketError(code);
    return -1;
  }
  return sent;
}

int CCustomSocket::CreateSocket(int family, int type, int protocol) {
  Close();
  // SOCK_CLOEXEC is set in the same call that creates the socket, leaving no window before the
  // flag is on.
  const int handle = ::socket(family, type | SOCK_CLOEXEC, protocol);
  // On failure handle_ stays -1, because Close ran first.
  if (handle < 0) return errno;
  handle_ = handle;
  return 0;
}

int CCustomSocket::SetHandleNonBlocking(int handle, bool non_blocking) {
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0) return errno;
  const int wanted = non_blocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  // F_SETFL is called only when the flag actually changes.
  if (wanted != flags && ::fcntl(handle, F_SETFL, wanted) < 0) return errno;
  return 0;
}

int CCustomSocket::Bind(uint32_t address, int port) {
  // The range check comes before the uint16_t cast, so 65536 is refused rather than wrapped to
  // port 0.
  if (port < 0 || port > 65535) return EINVAL;
  sockaddr_in wanted{};
  wanted.sin_family = AF_INET;
  wanted.sin_port = htons(static_cast<uint16_t>(port));
  wanted.sin_addr.s_addr = address;
  if (::bind(handle_, reinterpret_cast<const sockaddr*>(&wanted), sizeof wanted) != 0) return errno;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // Reading the address back records the port the kernel chose for port 0; if getsockname fails,
  // the requested address is kept.
  if (::getsockname(handle_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) bound = wanted;
  local_address_ = bound;
  return 0;
}

int CCustomSocket::BindHost(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  // EAI_SYSTEM means the reason is in errno, so errno is returned instead.
  if (rc != 0) return rc == EAI_SYSTEM ? errno : rc;
  if (!found) return EAI_NONAME;
  // Only the first result is used; the AF_INET hint makes ai_addr a sockaddr_in.
  const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return Bind(address, port);
}

int CCustomSocket::Listen(int backlog) {
  return ::listen(handle_, backlog) == 0 ? 0 : errno;
}

int CCustomSocket::AcceptWait(int* handle, int timeout_ms, sockaddr_in* peer, int wake_fd) {
  *handle = -1;
  pollfd waits[2] = {{handle_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  // A negative wake_fd polls only the listener entry.
  const int ready = ::poll(waits, wake_fd >= 0 ? 2 : 1, timeout_ms);
  // An interrupted wait counts as a timeout (-2).
  if (ready < 0) return errno == EINTR ? -2 : errno;
  if (ready == 0) return -2;
  if (waits[0].revents & POLLNVAL) return EBADF;
  // POLLERR and POLLHUP fall through to accept4, so that its error is reported.
  if (!(waits[0].revents & (POLLIN | POLLERR | POLLHUP))) return -2;  // only woken
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int accepted =
      ::accept4(handle_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (accepted < 0) {
    const int code = errno;
    // The connection went away between the wait and the accept, or a
    // network error that accept(2) asks callers to treat as "try again".
    switch (code) {
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case ENETUNREACH:
        return -2;
      default:
        return code;
    }
  }
  *handle = accepted;
  if (peer) *peer = address;
  return 0;
}

int CCustomSocket::SetRecvBufferSize(int bytes) {
  return ::setsockopt(handle_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 ? 0 : errno;
}

int CCustomSocket::SetSendBufferSize(int bytes) {
  return ::setsockopt(handle_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 ? 0 : errno;
}

int64_t CCustomSocket::UnacknowledgedBytes() const {
  int bytes = 0;
  // SIOCOUTQ gives the bytes still in the send queue; -1 when the ioctl fails.
  return ::ioctl(handle_, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

int CCustomSocket::SetNoDelay() {
  const int on = 1;
  return ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : errno;
}

int CCustomSocket::SetReuseAddress() {
  const int on = 1;
  return ::setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : errno;
}

void CCustomSocket::Close() {
  if (handle_ != -1) {
    ::close(handle_);
    handle_ = -1;
  }
  connected_ = false;
  // Both flags are reset even when no handle was open, so a socket set up by AttachVirtual is
  // disconnected too.
  blocking_ = true;
}

}  // namespace zklib::inet::socket
