// The socket's members that make no system call; the rest lives in the
// custom_socket-<system>.cc sibling.
#include "zklib/inet/socket/custom_socket.h"

namespace zklib::inet::socket {

CCustomSocket::~CCustomSocket() {
  Close();
}

void CCustomSocket::SocketError(int code) {
  last_error_ = code;
  Close();
}

void CCustomSocket::AttachVirtual() {
  Close();
  connected_ = true;
  blocking_ = false;
}

}  // namespace zklib::inet::socket
