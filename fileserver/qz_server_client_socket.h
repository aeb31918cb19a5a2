#pragma once
// CCustomQzServerClientSocket: the server side of one game-movie
// connection. Answers the socket-policy request, checks the connection
// magic and splits the byte stream into frames, resynchronising on the frame
// magic after junk. Subclasses handle frame bodies (OnPacket), decide on the
// magic (CheckMagic) and greet (OnVerified).
//
// The same exchange also runs inside a WebSocket, for players whose sockets
// reach the server as WebSockets: a connection whose first bytes are "GET "
// is an opening handshake (websocket_handshake.h). Once it is accepted,
// the payloads of the peer's binary frames go through the same parser as
// raw bytes do, and everything sent goes out in binary frames
// (websocket_codec.h). Raw connections pay one test per pass for this.
//
// Thread: the server's data thread, like every connected socket; the
// accept thread only constructs it.

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "fileserver/session_protocol.h"
#include "zklib/inet/socket/custom_server_client_socket.h"

namespace fileserver {

class CCustomQzServerClientSocket : public zklib::inet::socket::CCustomServerClientSocket {
 public:
  // A connection that has not sent the connection magic (raw, or inside a
  // WebSocket) this long after it was accepted is closed, however slowly
  // it keeps sending.
  static constexpr uint64_t kOpeningTimeoutMs = 30000;

  CCustomQzServerClientSocket(int handle, const sockaddr_in* peer);
  ~CCustomQzServerClientSocket() override;

  // One frame body: `command` is its first byte, `reader` covers the rest.
  // The bytes are valid during the call only.
  virtual void OnPacket(uint8_t command, CPacketReader& reader) = 0;
  // Whether the first four bytes of the connection are acceptable.
  virtual bool CheckMagic(const char* first_four) = 0;
  // Called once when the magic was accepted; nothing by default.
  virtual void OnVerified() {}

  // Parses what the previous pass read; see the .cc.
  void ProcessRecvBuffer(zklib::inet::socket::tagRecvBuffer& pending) override;
  // The work socket's behaviour, then the connection is unverified again.
  void Disconnected() override;
  // The pass, then a WebSocket connection that is closing is closed once
  // everything queued has been sent, and one whose opening is overdue is
  // closed.
  void Run() override;
  // Closes an idle connection that is not a quiet game connection: one not
  // opened yet, one whose peer does not take its replies, one left with
  // half a frame, and a closing WebSocket. A verified connection with
  // nothing pending stays: the game keeps one open between requests.
  void OnIdleTimeout() override;
  // The work socket's buffers and packets, and the WebSocket state.
  void ReleaseResources() override;

  // Starts a frame on an empty packet: frame magic, length placeholder,
  // command byte. Fill it with the Put* writers, then EndFrame.
  zklib::inet::socket::CDataPacket* BeginFrame(uint8_t command);
  // Stores the body length and queues the packet for sending.
  void EndFrame(zklib::inet::socket::CDataPacket* packet);
  // Queues a packet of protocol bytes built with writes (greeting, policy
  // answer, frames): as it is on a raw connection, as one binary message
  // on a WebSocket. An empty packet goes back to the pool.
  void QueueOutgoing(zklib::inet::socket::CDataPacket* packet);

  // The page origin allowed to open a WebSocket on this connection; empty
  // (the default) refuses every opening. Set before the connection is
  // served (the server does it on the accept thread).
  void SetWebSocketOrigin(std::string origin) { websocket_origin_ = std::move(origin); }
  bool IsWebSocket() const { return websocket_ != nullptr; }

  bool IsVerified() const { return verified_; }
  // "Swf Client" once verified, empty before.
  const std::string& GetPeerName() const { return peer_name_; }

 private:
  struct tagWebSocketState;

  // The protocol over the unread bytes of `data` (policy request, magic,
  // frames), consuming what it handles; may end the connection
  // (CloseSession). Leaves the buffer swap to the caller.
  void ParseSession(zklib::inet::socket::tagRecvBuffer& data);
  // The frame loop over the unread data.
  void ParseFrames(zklib::inet::socket::tagRecvBuffer& data);
  // Ends the connection for a fault of the exchange: at once on a raw
  // connection; on a WebSocket after what is queued and a close frame.
  void CloseSession();

  // WebSocket connections: the opening, then frames; see the .cc.
  void ProcessWebSocket(zklib::inet::socket::tagRecvBuffer& pending);
  bool ProcessOpening(zklib::inet::socket::tagRecvBuffer& pending);
  // Hands a data frame's payload to the session parser.
  void DeliverPayload(const char* payload, size_t size);
  // Parses the payload bytes gathered so far and keeps what is left.
  void ParsePayload();
  // Queues bytes as they are (the handshake answer, control frames).
  void QueueRaw(std::string_view bytes);
  // Queues a close frame and closes once it has been sent.
  void CloseWebSocket(uint16_t code);

  bool verified_ = false;
  uint64_t accepted_at_ = 0;
  std::string peer_name_;
  std::string websocket_origin_;
  // Only for connections that started with "GET ".
  std::unique_ptr<tagWebSocketState> websocket_;
};

}  // namespace fileserver
