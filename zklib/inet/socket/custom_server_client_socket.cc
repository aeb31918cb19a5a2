#include "zklib/inet/socket/custom_server_client_socket.h"

#include <cstdio>

#include "zklib/tick.h"

namespace zklib::inet::socket {

CCustomServerClientSocket::CCustomServerClientSocket(int handle, const sockaddr_in* peer) {
  Attach(handle);
  // Idle time counts from the accept (or the creation of a connection
  // without a system socket), so a new connection is not idle before it
  // had a chance to speak.
  last_activity_ = GetTick64();
  if (!peer) return;
  peer_address_ = *peer;
  const auto* b = reinterpret_cast<const unsigned char*>(&peer->sin_addr.s_addr);
  char text[128];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  peer_address_text_ = text;
  peer_port_ = ntohs(peer->sin_port);
}

void CCustomServerClientSocket::Run() {
  CCustomWorkSocket::Run();
  if (idle_check_ && IsConnected() && GetTick64() - last_activity_ >= kIdleTimeoutMs)
    OnIdleTimeout();
}

}  // namespace zklib::inet::socket
