#pragma once
// CCustomSocket: one IPv4 TCP socket handle with error-code returns, the
// bytes layer under a connection (tcp_connection.h). It holds no protocol:
// whoever owns it looks at IsConnected() after Recv and Send to learn that
// the peer closed or the socket failed.
//
// Operations return 0 or the system error code (errno); Recv and Send return
// a byte count, 0 when the peer closed, -1 on failure or -2 when the call
// would block. A socket is used by one thread at a time: the accept thread
// creates a connection's socket and hands it to the data thread through a
// locked queue, which orders the two.
//
// Every operating-system call of the socket lives in custom_socket-posix.cc;
// another platform brings its own sibling of that file.

#include <cstdint>
#include <string>

#include "zklib/inet/socket/socket_headers.h"

namespace zklib::inet::socket {

class CCustomSocket {
 public:
  CCustomSocket() = default;
  // Closes the handle.
  virtual ~CCustomSocket();
  CCustomSocket(const CCustomSocket&) = delete;
  CCustomSocket& operator=(const CCustomSocket&) = delete;

  // Records the error code and closes as Close() does.
  void SocketError(int code);
  // The code of the failure that closed the socket, 0 when none did.
  int LastError() const { return last_error_; }

  // Bytes received, 0 when the peer closed (the socket is then closed), -1 on
  // failure (closed through SocketError on a non-blocking socket), -2 would
  // block. Virtual so that tests can feed bytes without a system socket.
  virtual int Recv(void* buffer, int size, int flags);
  // Sends all of `size` bytes unless the socket would block: returns the
  // bytes sent, -2 when none could be sent, 0 when the peer closed, -1 on
  // failure. Never raises SIGPIPE.
  virtual int Send(const void* buffer, int size, int flags);
  // Sends `count` bytes of file `fd` from `offset` by the kernel
  // (sendfile), with Send's results: the bytes sent, -2 when none could be
  // sent, 0 when the peer closed, -1 on failure. A file that ends before
  // the range does is a failure too (the peer was promised the bytes), and
  // closes the socket through SocketError(EIO). Never raises SIGPIPE.
  virtual int64_t SendFile(int fd, int64_t offset, int64_t count);

  // Keeps SIGPIPE blocked on the calling thread from now on, so that its
  // SendFile calls need no signal-mask calls of their own (two per call
  // otherwise). For a thread that serves sockets: what it starts inherits
  // the mask. Nothing to do where sockets raise no signal.
  static void BlockPipeSignalOnThisThread();

  // family, type, protocol as for socket(2); the handle is close-on-exec so
  // that programs the launcher starts do not inherit it.
  int CreateSocket(int family, int type, int protocol);
  // Takes an accepted handle: -1 leaves the socket not connected, anything
  // else makes it connected in this object's current blocking mode.
  int Attach(int handle);
  int SetBlocking(bool blocking);
  // `address` in network byte order, `port` in host byte order (0..65535).
  // On success the bound address (with the port chosen for port 0) becomes
  // the local address.
  int Bind(uint32_t address, int port);
  // Resolves a UTF-8 host name to its first IPv4 address and binds to it.
  // An unresolvable name returns the resolver's error (EAI_* code).
  int BindHost(const std::string& host, int port);
  int Listen(int backlog);
  // Waits up to `timeout_ms` for a connection on this listening socket and
  // accepts it: 0 with *handle set, -2 when none came in time or `wake_fd`
  // (an eventfd, or -1 for none) became readable, otherwise the error code.
  // Does not read `wake_fd`; its owner resets it.
  int AcceptWait(int* handle, int timeout_ms, sockaddr_in* peer, int wake_fd = -1);
  int SetRecvBufferSize(int bytes);
  int SetSendBufferSize(int bytes);
  // Bytes written and not yet acknowledged by the peer, or -1 where the
  // system does not tell.
  int64_t UnacknowledgedBytes() const;
  // Sends every write at once (no Nagle delay).
  int SetNoDelay();
  // SO_REUSEADDR, so that a restarted server may rebind a port whose old
  // connections are still in TIME_WAIT.
  int SetReuseAddress();
  // Closes the handle; afterwards the socket is not connected and blocking.
  void Close();

  int GetHandle() const { return handle_; }
  bool IsConnected() const { return connected_; }
  bool IsBlocking() const { return blocking_; }
  const sockaddr_in& GetLocalAddress() const { return local_address_; }
  // Port of the local address in host byte order.
  int GetLocalPort() const { return ntohs(local_address_.sin_port); }

 protected:
  // Marks the socket connected and non-blocking without a system handle, for
  // subclasses whose Recv/Send overrides supply and take the bytes (tests,
  // fuzzing). Close() then disconnects it as it would a real one.
  void AttachVirtual();

 private:
  // The system's call that puts a handle in or out of non-blocking mode;
  // 0 or the system's error code.
  static int SetHandleNonBlocking(int handle, bool non_blocking);

  int handle_ = -1;
  sockaddr_in local_address_{};
  bool blocking_ = true;
  bool connected_ = false;
  int last_error_ = 0;
};

}  // namespace zklib::inet::socket
