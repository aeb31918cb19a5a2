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
