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

int CCustomSocket::Attach(int handle) {
  const bool blocking = blocking_;
  if (handle_ != -1 || connected_) Close();
  blocking_ = blocking;
  if (handle == -1) return 0;
  handle_ = handle;
  connected_ = true;
  // An accepted socket may carry the listener's mode; set ours.
  return SetHandleNonBlocking(handle_, !blocking_);
}

int CCustomSocket::SetBlocking(bool blocking) {
  if (blocking_ == blocking) return 0;
  if (handle_ != -1) {
    if (const int code = SetHandleNonBlocking(handle_, !blocking)) return code;
  }
  blocking_ = blocking;
  return 0;
}

void CCustomSocket::AttachVirtual() {
  Close();
  connected_ = true;
  blocking_ = false;
}

}  // namespace zklib::inet::socket
