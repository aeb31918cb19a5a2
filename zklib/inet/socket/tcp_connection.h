#pragma once
// TcpConnection: one accepted connection, driven by repeated work passes on
// its server's data thread.
//
// It owns the bytes: the socket, the two receive buffers and the send queue
// of pooled packets. What the bytes mean is not its business: each pass it
// hands the pending bytes to the message callback, whose owner (a codec)
// consumes what it can; it reports the end of the connection to the close
// callback. A pass (Run):
//   1. reads everything available into the intake buffer (nothing while the
//      send queue is backlogged: the input then waits in the kernel, whose
//      full buffer stops the peer; nothing either when the server's wait
//      tells readiness and the socket was read empty since the wait last
//      saw it readable);
//   2. hands the pending buffer to the message callback, then moves the
//      intake behind what the callback left, so bytes read in one pass are
//      parsed in the next pass, never in the same one;
//   3. sends queued packets;
//   4. calls the idle callback when nothing was read or sent for
//      kIdleTimeoutMs;
//   5. calls the pass callback (the owner's own work, connected or not).
// A connection found closed at the end of a pass releases its buffers and
// packets at once.
//
// Threads: created on the accept thread, which sets the callbacks and the
// context before handing the connection over; from then on everything
// belongs to the data thread, except the send queue's GetPacket and
// QueuePacket (any thread, see CSendPacketPool).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zklib/inet/socket/custom_socket.h"
#include "zklib/inet/socket/recv_buffer.h"
#include "zklib/inet/socket/send_packet_pool.h"
#include "zklib/inet/socket/socket_headers.h"

namespace zklib::inet::socket {

// What the user of a connection keeps with it (a session, say); owned by
// the connection and destroyed with it.
class ConnectionContext {
 public:
  virtual ~ConnectionContext() = default;
};

class TcpConnection {
 public:
  // Reads ask for this much at a time, with at least kRecvHeadroom bytes of
  // receive storage free before each read.
  static constexpr int32_t kRecvChunk = 4096;
  static constexpr int32_t kRecvHeadroom = 8192;
  // At most this much is read in one pass; the rest stays in the kernel
  // until the next pass, so a peer that keeps sending cannot hold the data
  // thread or grow the intake without bound.
  static constexpr int32_t kRecvBudgetPerPass = 1 << 20;
  // A connection that sent and received nothing for this long is idle.
  static constexpr uint64_t kIdleTimeoutMs = 30000;
  // A reply may get the lone send buffer only while at most this much of
  // the earlier ones waits for the peer's acknowledgement.
  static constexpr int64_t kLoneSendSettledBytes = 65536;

  // Called with the pending bytes: consume what can be handled by moving
  // the buffer's read position.
  using MessageCallback = std::function<void(TcpConnection&, tagRecvBuffer& pending)>;
  using ConnectionCallback = std::function<void(TcpConnection&)>;

  // Takes the socket (connected, or not connected for a connection that is
  // over before it starts) and the peer's address; with no peer address,
  // address, text and port are zero/empty.
  TcpConnection(std::unique_ptr<CCustomSocket> socket, const sockaddr_in* peer);
  // Closes the connection (the close callback runs), then destroys the
  // context.
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Callbacks; set them before the connection is served.
  void SetMessageCallback(MessageCallback callback) { on_message_ = std::move(callback); }
  // Once, when the connection ends: the peer closed, a call failed or
  // Close() was called.
  void SetCloseCallback(ConnectionCallback callback) { on_close_ = std::move(callback); }
  // Once at the end of every pass, connected or not.
  void SetPassCallback(ConnectionCallback callback) { on_pass_ = std::move(callback); }
  // On every pass while connected, idle for kIdleTimeoutMs and the idle
  // check is on.
  void SetIdleCallback(ConnectionCallback callback) { on_idle_ = std::move(callback); }
  // Forgets every callback (for an owner that goes before the connection).
  void ClearCallbacks();
  void SetContext(std::unique_ptr<ConnectionContext> context) { context_ = std::move(context); }
  ConnectionContext* Context() const { return context_.get(); }

  // One work pass. Thread: data thread.
  void Run();
  // Ends the connection: the close callback runs once, the socket closes.
  // Packets still queued are dropped. Thread: data thread.
  void Close();

  bool IsConnected() const { return socket_->IsConnected(); }
  CCustomSocket& Socket() { return *socket_; }
  // The send queue: packets built here leave in order on later passes.
  CSendPacketPool& Output() { return output_; }

  // True when the last pass read data that the next pass will parse, so the
  // data thread must not wait before it.
  bool ReceivedInLastPass() const { return received_in_pass_; }
  // True when the last pass sent bytes.
  bool SentInLastPass() const { return sent_in_pass_; }
  // True when input was left unparsed or unread because of the send
  // backlog; once the backlog is gone the next pass must not wait for new
  // input.
  bool HasHeldInput() const { return input_held_; }
  // For the message callback: input was left for later because of the
  // backlog.
  void NoteInputHeld() { input_held_ = true; }
  bool IsSendBacklogged() const { return output_.IsBacklogged(); }

  // Readiness told by the server's wait (the server turns it on as it
  // takes the connection over): a pass then reads only when the wait saw
  // the socket readable since a read found it empty. A read shorter than
  // its chunk finds it empty too: the kernel held no more at that moment.
  // Off, the default, every pass reads (for owners that do not poll).
  void SetPolledReadiness(bool on) { polled_readiness_ = on; }
  // The server's wait saw the socket readable, hung up or failed.
  void NoteReadable() { drained_ = false; }
  bool HasQueuedPackets() { return output_.HasQueuedPackets(); }
  // Bytes received and not yet consumed (intake and pending).
  int32_t BufferedInput() const { return intake_.length + pending_.UnreadLength(); }

  uint64_t GetLastActivity() const { return last_activity_; }
  // When the connection ended; 0 while it is connected.
  uint64_t GetDisconnectionTime() const { return disconnection_time_; }
  void SetIdleCheck(bool on) { idle_check_ = on; }
  void SetSendingEnabled(bool enabled) { sending_enabled_ = enabled; }
  // Send buffer sizes: `usual` as set on the socket, `lone` for a pass
  // whose queue holds a single reply larger than `usual` while the lone
  // size is allowed (0: never changed). A pass with nothing queued keeps
  // the size the last reply had. Thread: the owner, before the connection
  // is served.
  void SetSendBufferSizes(int usual, int lone) {
    usual_send_buffer_ = send_buffer_ = usual;
    lone_send_buffer_ = lone;
  }
  // Whether the next pass may use the lone size. Thread: data thread.
  void AllowLoneSendBuffer(bool allow) { lone_send_allowed_ = allow; }
  // True while the socket has the lone size. Thread: data thread.
  bool HasLoneSendBuffer() const {
    return lone_send_buffer_ > 0 && send_buffer_ == lone_send_buffer_;
  }
  bool IsSendingEnabled() const { return sending_enabled_; }

  const sockaddr_in& GetPeerAddress() const { return peer_address_; }
  // The peer's address, or null for a connection made without one.
  const sockaddr_in* FindPeerAddress() const { return has_peer_ ? &peer_address_ : nullptr; }
  // "a.b.c.d"
  const std::string& GetPeerAddressText() const { return peer_address_text_; }
  // Host byte order.
  uint16_t GetPeerPort() const { return peer_port_; }

 private:
  // Reads everything available (up to the per-pass budget) into the
  // intake; stops at a read that finds less than it asked for.
  void ReadAll();
  // Moves the intake behind the unconsumed pending data; see the .cc.
  void SwapRecvBuffers();
  // Runs the close callback once the socket is found closed.
  void NoteClosed();
  // Frees what a closed connection no longer needs.
  void ReleaseResources();
  // Sizes the send buffer for what is queued (SetSendBufferSizes).
  void FitSendBuffer();

  std::unique_ptr<CCustomSocket> socket_;
  tagRecvBuffer intake_;
  tagRecvBuffer pending_;
  CSendPacketPool output_;
  MessageCallback on_message_;
  ConnectionCallback on_close_;
  ConnectionCallback on_pass_;
  ConnectionCallback on_idle_;
  sockaddr_in peer_address_{};
  std::string peer_address_text_;
  uint16_t peer_port_ = 0;
  bool has_peer_ = false;
  uint64_t last_activity_ = 0;
  uint64_t disconnection_time_ = 0;
  bool closed_ = false;  // the close callback has run
  bool idle_check_ = true;
  bool sending_enabled_ = true;
  bool received_in_pass_ = false;
  bool sent_in_pass_ = false;
  bool input_held_ = false;
  bool polled_readiness_ = false;
  bool drained_ = false;  // read empty since the last NoteReadable
  bool released_ = false;
  int usual_send_buffer_ = 0;
  int lone_send_buffer_ = 0;
  int send_buffer_ = 0;
  bool lone_send_allowed_ = true;
  // Last, so that it goes first: a context may still look at the
  // connection while it is destroyed.
  std::unique_ptr<ConnectionContext> context_;
};

}  // namespace zklib::inet::socket
