#include "fileserver/session_feed.h"

#include <algorithm>
#include <string_view>

#include "fileserver/qz_server_client_socket.h"
#include "zklib/inet/socket/fed_socket.h"

namespace fileserver {
namespace {

class CProtocolProbe : public CCustomQzServerClientSocket {
 public:
  CProtocolProbe() : CCustomQzServerClientSocket(-1, nullptr) {}

  bool CheckMagic(const char* first_four) override { return IsConnectionMagic(first_four); }

  void OnVerified() override {
    zklib::inet::socket::CDataPacket* packet = GetPacket();
    packet->Write(kGreeting, sizeof kGreeting);
    QueueOutgoing(packet);
  }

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

}  // namespace

std::string DriveSessionProtocol(const uint8_t* data, size_t size) {
  zklib::inet::socket::CFedSocket<CProtocolProbe> socket;
  if (size == 0) return {};
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t at = 0; at < bytes.size() && socket.IsConnected(); at += piece) {
    socket.Feed(bytes.substr(at, piece));
    socket.Run();
  }
  socket.Run();
  socket.Run();
  return socket.TakeSent();
}

}  // namespace fileserver
