#pragma once
// SessionConnection: binds a session codec to one connection.
//
// It takes the connection's callbacks: the bytes each pass bring go to the
// codec (message callback), the end of the connection resets it (close
// callback), and its pass work closes a connection whose opening is
// overdue, a WebSocket whose close frame has left, and an idle connection
// that is not a quiet game connection; it also trims the connection's
// packet pool now and then. What the frames ask for is left to the owner,
// through the codec's callbacks (CSessionClient serves files; tests
// record).
//
// Thread: the server's data thread; the accept thread only constructs it.

#include <cstdint>

#include "fileserver/session_codec.h"
#include "zklib/inet/socket/tcp_connection.h"

namespace fileserver {

class SessionConnection {
 public:
  // The connection's idle work trims its packet pool this often.
  static constexpr uint64_t kPoolTrimIntervalMs = 60000;

  // `connection` must outlive this object.
  SessionConnection(zklib::inet::socket::TcpConnection& connection,
                    SessionCodec::Callbacks callbacks);
  // Closes the connection (while this object's callbacks still work) and
  // takes the callbacks back.
  ~SessionConnection();
  SessionConnection(const SessionConnection&) = delete;
  SessionConnection& operator=(const SessionConnection&) = delete;

  zklib::inet::socket::TcpConnection& Connection() { return connection_; }
  const zklib::inet::socket::TcpConnection& Connection() const { return connection_; }
  SessionCodec& Codec() { return codec_; }
  const SessionCodec& Codec() const { return codec_; }

 private:
  void OnMessage(zklib::inet::socket::tagRecvBuffer& pending);
  void OnClose();
  void OnPass();
  // Closes an idle connection unless it is a quiet game connection: a
  // verified one with nothing pending (the game keeps one open between
  // requests).
  void OnIdleTimeout();

  zklib::inet::socket::TcpConnection& connection_;
  SessionCodec codec_;
  uint64_t accepted_at_ = 0;
  uint64_t next_trim_time_ = 0;
};

}  // namespace fileserver
