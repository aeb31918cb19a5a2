#pragma once
// sockaddr_in, the byte-order helpers and the address families on every
// system (Winsock on Windows).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace zklib::inet::socket {

// Send flag: bytes follow at once (a file range behind a packet's head),
// so the kernel may hold these to leave in the same segment: the peer is
// then woken once per reply. None where the system has no such flag.
#ifdef MSG_MORE
inline constexpr int kSendMoreFollows = MSG_MORE;
#else
inline constexpr int kSendMoreFollows = 0;
#endif

}  // namespace zklib::inet::socket
