/*
 * Builds a socketless protocol connection for the fuzzer. The probe class answers the magic and
 * commands 1 and 2 on a socket with descriptor -1. Drive pushes input through a fed socket piece
 * by piece and collects what it sent. The two entry points turn the first input byte into the
 * piece size; the WebSocket one also prefixes an accepted opening from a loopback peer.
 */
#include "fileserver/session_feed.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>

#include "fileserver/qz_server_client_socket.h"
#include "zklib/inet/socket/fed_socket.h"

namespace fileserver {
namespace {

class CProtocolProbe : public CCustomQzServerClientSocket {
 public:
  // Descriptor -1 and, by default, no peer address.
  explicit CProtocolProbe(const sockaddr_in* peer = nullptr)
      : CCustomQzServerClientSocket(-1, peer) {}

  bool CheckMagic(const char* first_four) override { return IsConnectionMagic(first_four); }

  void OnVerified() override {
    zklib::inet::socket::CDataPacket* packet = GetPacket();
    packet->Write(kGreeting, sizeof kGreeting);
    QueueOutgoing(packet);
  }

  // Command 1's two strings are read and dropped. Command 2 is answered with its three echoes, its
  // tag, the failed status, a zero u32 and its name. Any other command is ignored. Longer strings
  // keep only the buffer size less one byte.
  void OnPacket(uint8_t command, CPacketReader& reader) override {
    if (command == kCommandSetAddresses) {
      char directory[256];
      char address[256];
      reader.ReadString(directory, sizeof directory);
      reader.ReadString(address, sizeof address);
    } else if (command == kCommandGetFile) {
      const uint32_t echo1 = reader.ReadU32();
      const uint32_t echo2 = reader.ReadU32();
      const uint32_t echo3 = reader.ReadU32();
      char tag[128];
      char name[128];
      reader.ReadString(tag, sizeof tag);
      reader.ReadString(name, sizeof name);
      zklib::inet::socket::CDataPacket* packet = BeginFrame(kCommandGetFile);
      PutU32(packet, echo1);
      PutU32(packet, echo2);
      PutU32(packet, echo3);
      PutString(packet, tag);
      PutU8(packet, kFileStatusFailed);
      PutU32(packet, 0);
      PutString(packet, name);
      EndFrame(packet);
    }
  }
};

// Feeds `bytes` in pieces of `piece` bytes, a pass after each, two more at
// the end.
std::string Drive(zklib::inet::socket::CFedSocket<CProtocolProbe>& socket, std::string_view bytes,
                  size_t piece) {
  // Feeding stops once the socket is disconnected, so bytes after a close never reach it. With 10
  // bytes and piece 3, it feeds 3, 3, 3 and 1.
  for (size_t at = 0; at < bytes.size() && socket.IsConnected(); at += piece) {
    socket.Feed(bytes.substr(at, piece));
    socket.Run();
  }
  socket.Run();
  socket.Run();
  return socket.TakeSent();
}

}  // namespace

std::string DriveSessionProtocol(const uint8_t* data, size_t size) {
  // Empty input returns nothing before any byte is fed.
  zklib::inet::socket::CFedSocket<CProtocolProbe> socket;
  if (size == 0) return {};
  // The piece size is always 1 to 64. For example, a first byte of 130 gives 130 % 64 = 2, so
  // pieces of 3 bytes.
  const size_t piece = 1 + data[0] % 64;
  return Drive(socket, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), piece);
}

// The request names kFeedOrigin as its Origin, which is the origin DriveWebSocketFace allows, and
// it ends with the blank line that closes the header block.
std::string FeedOpeningRequest() {
  return std::string(
             "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
             "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
             "Sec-WebSocket-Version: 13\r\nOrigin: ") +
         kFeedOrigin + "\r\n\r\n";
}

std::string DriveWebSocketFace(const uint8_t* data, size_t size) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  // htonl puts the loopback address in network byte order.
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  zklib::inet::socket::CFedSocket<CProtocolProbe> socket(&peer);
  socket.SetWebSocketOrigin(kFeedOrigin);
  std::string bytes = FeedOpeningRequest();
  // With no data, only the opening is fed, in 64-byte pieces.
  size_t piece = 64;
  if (size > 0) {
    piece = 1 + data[0] % 64;
    bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  }
  return Drive(socket, bytes, piece);
}

}  // namespace fileserver
