#include <winsock2.h>

#include "zklib/inet/socket/wake_event.h"
#include "zklib/inet/socket/winsock-win32.h"

namespace zklib::inet::socket {
namespace {

SOCKET AsSocket(int handle) {
  return handle < 0 ? INVALID_SOCKET : static_cast<SOCKET>(handle);
}

void SetNonBlocking(SOCKET s) {
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
}

}  // namespace

// Winsock waits only on sockets: the handle is the reading end of a
// loopback TCP pair, and Signal writes a byte into the other end.
WakeEvent::WakeEvent() {
  if (!StartWinsock()) return;
  SOCKET listener =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listener == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  SOCKET writer = INVALID_SOCKET;
  SOCKET reader = INVALID_SOCKET;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      ::listen(listener, 1) == 0) {
    writer =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (writer != INVALID_SOCKET &&
        ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      reader = ::accept(listener, nullptr, nullptr);
    }
  }
  ::closesocket(listener);
  if (reader == INVALID_SOCKET) {
    if (writer != INVALID_SOCKET) ::closesocket(writer);
    return;
  }
  // A wake-up byte goes out at once; a full pipe means one is pending.
  const BOOL on = TRUE;
  ::setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  SetNonBlocking(reader);
  SetNonBlocking(writer);
  handle_ = static_cast<int>(reader);
  signal_handle_ = static_cast<int>(writer);
}

WakeEvent::~WakeEvent() {
  if (handle_ >= 0) ::closesocket(AsSocket(handle_));
  if (signal_handle_ >= 0) ::closesocket(AsSocket(signal_handle_));
}

void WakeEvent::Signal() {
  if (signal_handle_ < 0) return;
  const char one = 1;
  // Fails only when the pair's buffer is full: a wake-up is pending anyway.
  ::send(AsSocket(signal_handle_), &one, 1, 0);
}

void WakeEvent::Drain() {
  if (handle_ < 0) return;
  char bytes[64];
  while (::recv(AsSocket(handle_), bytes, sizeof bytes, 0) > 0) {
  }
}

bool WakeEvent::Wait(int timeout_ms) {
  if (handle_ < 0) {
    ::Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return false;
  }
  WSAPOLLFD wait{AsSocket(handle_), POLLIN, 0};
  return ::WSAPoll(&wait, 1, timeout_ms) > 0;
}

}  // namespace zklib::inet::socket
