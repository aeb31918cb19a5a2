#pragma once
// CCustomQzServerClientSocket: the server side of one game-movie
// connection. Answers the socket-policy request, checks the connection
// magic and splits the byte stream into frames, resynchronising on the frame
// magic after junk. Subclasses handle frame bodies (OnPacket), decide on the
// magic (CheckMagic) and greet (OnVerified).
//
// Thread: the server's data thread, like every connected socket; the
// accept thread only constructs it.

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "fileserver/session_protocol.h"
#include "zklib/inet/socket/custom_server_client_socket.h"

namespace fileserver {

class CCustomQzServerClientSocket : public zklib::inet::socket::CCustomServerClientSocket {
 public:
  CCustomQzServerClientSocket(int handle, const sockaddr_in* peer)
      : CCustomServerClientSocket(handle, peer) {}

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

  // Starts a frame on an empty packet: frame magic, length placeholder,
  // command byte. Fill it with the Put* writers, then EndFrame.
  zklib::inet::socket::CDataPacket* BeginFrame(uint8_t command);
  // Stores the body length and queues the packet for sending.
  void EndFrame(zklib::inet::socket::CDataPacket* packet);

  bool IsVerified() const { return verified_; }
  // "Swf Client" once verified, empty before.
  const std::string& GetPeerName() const { return peer_name_; }

 private:
  // Runs the frame loop over the unread pending data; false when the
  // connection was closed on the way.
  bool ParseFrames(zklib::inet::socket::tagRecvBuffer& pending);

  bool verified_ = false;
  std::string peer_name_;
};

}  // namespace fileserver
