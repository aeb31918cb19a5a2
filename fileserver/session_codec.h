#pragma once
// SessionCodec: the server side of the session protocol over a byte buffer.
//
// Decode takes the bytes a peer sent, answers the socket-policy request,
// checks the connection magic and splits the stream into frames,
// resynchronising on the frame magic after junk; each frame body goes to
// the packet callback. Replies are built on pooled packets (BeginFrame,
// the Put* writers of session_protocol.h, EndFrame) and queued on the send
// queue the codec was given. It knows nothing of sockets: a connection
// feeds it (CSessionClient), and tests and the fuzzer feed it bytes
// directly.
//
// The same exchange also runs inside a WebSocket, for players whose sockets
// reach the server as WebSockets: a stream whose first bytes are "GET " is
// an opening handshake (websocket_handshake.h). Once it is accepted, the
// payloads of the peer's binary frames go through the same parser as raw
// bytes do, and everything queued goes out in binary frames
// (websocket_codec.h). Raw streams pay one test per Decode for this.
//
// Thread: whoever owns the stream (the server's data thread); only the send
// queue it writes to may be shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fileserver/session_protocol.h"
#include "zklib/inet/socket/recv_buffer.h"
#include "zklib/inet/socket/send_packet_pool.h"
#include "zklib/inet/socket/socket_headers.h"

namespace fileserver {

class SessionCodec {
 public:
  // A stream that has not sent the connection magic (raw, or inside a
  // WebSocket) this long after it began is to be closed, however slowly it
  // keeps sending (see OpeningOverdue).
  static constexpr uint64_t kOpeningTimeoutMs = 30000;

  struct Callbacks {
    // Whether the first four bytes of the stream are acceptable; none
    // given: whether they are the connection magic.
    std::function<bool(const char* first_four)> check_magic;
    // Once, when the magic was accepted (the greeting goes here).
    std::function<void()> on_verified;
    // One frame body: `command` is its first byte, `reader` covers the
    // rest. The bytes are valid during the call only.
    std::function<void(uint8_t command, PacketReader& reader)> on_packet;
  };

  enum class DecodeResult {
    kOk,     // consumed what it could; the rest waits for more bytes
    kHeld,   // stopped taking requests: the send queue is backlogged
    kClose,  // the peer broke the exchange: close the stream now
  };

  // `output`: where replies are queued; it outlives the codec. `peer`: the
  // peer's address (for messages and the WebSocket loopback rule), or null.
  SessionCodec(zklib::inet::socket::CSendPacketPool& output, const sockaddr_in* peer,
               Callbacks callbacks);
  ~SessionCodec();
  SessionCodec(const SessionCodec&) = delete;
  SessionCodec& operator=(const SessionCodec&) = delete;

  // Decodes the unread bytes of `input`, moving its read position past
  // what it handled.
  DecodeResult Decode(zklib::inet::socket::tagRecvBuffer& input);
  // The stream ended: unverified again, the WebSocket payload released.
  void Reset();

  // Starts a frame on an empty packet: frame magic, length placeholder,
  // command byte. Fill it with the Put* writers, then EndFrame.
  zklib::inet::socket::CDataPacket* BeginFrame(uint8_t command);
  // Stores the body length (a file range attached to the packet counts
  // in) and queues the packet.
  void EndFrame(zklib::inet::socket::CDataPacket* packet);
  // Queues a packet of protocol bytes built with writes (greeting, policy
  // answer, frames): as it is on a raw stream, as one binary message on a
  // WebSocket. An empty packet goes back to the pool.
  void QueueOutgoing(zklib::inet::socket::CDataPacket* packet);

  // The page origin allowed to open a WebSocket on this stream; empty (the
  // default) refuses every opening. Set before the first Decode.
  void SetWebSocketOrigin(std::string origin) { websocket_origin_ = std::move(origin); }
  bool IsWebSocket() const { return websocket_ != nullptr; }
  // A WebSocket close frame or refusal is queued: the stream is to be
  // closed once everything queued has been sent.
  bool IsClosing() const;
  // WebSocket payload bytes wait for the rest of a session frame.
  bool HasPartialPayload() const;

  bool IsVerified() const { return verified_; }
  // "Swf Client" once verified, empty before.
  const std::string& GetPeerName() const { return peer_name_; }
  const std::string& GetPeerAddressText() const { return peer_text_; }
  // Not verified kOpeningTimeoutMs after `started_at` (GetTick64 time).
  bool OpeningOverdue(uint64_t started_at, uint64_t now) const {
    return !verified_ && now - started_at >= kOpeningTimeoutMs;
  }

 private:
  struct tagWebSocketState;

  // The protocol over the unread bytes of `data` (policy request, magic,
  // frames), consuming what it handles.
  void ParseSession(zklib::inet::socket::tagRecvBuffer& data);
  // The frame loop over the unread data.
  void ParseFrames(zklib::inet::socket::tagRecvBuffer& data);
  // A fault of the exchange: close at once on a raw stream (Decode says
  // kClose); on a WebSocket after what is queued and a close frame.
  void CloseSession();

  // WebSocket streams: the opening, then frames; see the .cc.
  void ProcessWebSocket(zklib::inet::socket::tagRecvBuffer& input);
  bool ProcessOpening(zklib::inet::socket::tagRecvBuffer& input);
  // Hands a data frame's payload to the session parser.
  void DeliverPayload(const char* payload, size_t size);
  // Parses the payload bytes gathered so far and keeps what is left.
  void ParsePayload();
  // Queues bytes as they are (the handshake answer, control frames).
  void QueueRaw(std::string_view bytes);
  // Queues a close frame; the stream closes once it has been sent.
  void CloseWebSocket(uint16_t code);

  zklib::inet::socket::CSendPacketPool& output_;
  Callbacks callbacks_;
  bool verified_ = false;
  // Of the current Decode: input was left because of the backlog; a raw
  // stream is to be closed.
  bool held_ = false;
  bool close_now_ = false;
  bool peer_loopback_ = false;
  std::string peer_text_;
  std::string peer_name_;
  std::string websocket_origin_;
  // Only for streams that started with "GET ".
  std::unique_ptr<tagWebSocketState> websocket_;
};

}  // namespace fileserver
