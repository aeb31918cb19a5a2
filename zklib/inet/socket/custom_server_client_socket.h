#pragma once
// CCustomServerClientSocket: one accepted connection of a
// CCustomServerSocket. Created on the accept thread, then driven by the
// server's data thread only.

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "zklib/inet/socket/custom_work_socket.h"

namespace zklib::inet::socket {

class CCustomServerClientSocket : public CCustomWorkSocket {
 public:
  // A connection that sent and received nothing for this long is idle.
  static constexpr uint64_t kIdleTimeoutMs = 30000;

  // Takes the accepted handle (connected unless -1) and the peer's address;
  // with no peer address, address, text and port are zero/empty.
  CCustomServerClientSocket(int handle, const sockaddr_in* peer);

  // The work pass, then the idle check.
  void Run() override;
  // Called on every pass while connected and idle for kIdleTimeoutMs and
  // the idle check is on; does nothing by default.
  virtual void OnIdleTimeout() {}

  const sockaddr_in& GetPeerAddress() const { return peer_address_; }
  // "a.b.c.d"
  const std::string& GetPeerAddressText() const { return peer_address_text_; }
  // Host byte order.
  uint16_t GetPeerPort() const { return peer_port_; }
  void SetIdleCheck(bool on) { idle_check_ = on; }

 private:
  sockaddr_in peer_address_{};
  std::string peer_address_text_;
  uint16_t peer_port_ = 0;
  bool idle_check_ = true;
};

}  // namespace zklib::inet::socket
