#pragma once
// Byte helpers and a recording protocol connection for session tests.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fileserver/qz_server_client_socket.h"
#include "fileserver/session_protocol.h"

namespace sessiontest {

// "FF CC 0A" -> bytes.
inline std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

inline std::string U32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

inline std::string Str(std::string_view text) {
  std::string out{static_cast<char>(text.size()), static_cast<char>(text.size() >> 8)};
  out.append(text);
  out.push_back('\0');
  return out;
}

// Frame magic, body length, command and fields.
inline std::string Frame(uint8_t command, const std::string& fields) {
  return U32(fileserver::kFrameMagic) + U32(static_cast<uint32_t>(fields.size() + 1)) +
         static_cast<char>(command) + fields;
}

inline const std::string kMagic = "QZQK";

struct GetFile {
  uint32_t echo1 = 0, echo2 = 0, echo3 = 0;
  std::string tag, name;
};

// Accepts the connection magic, greets, records every frame and answers
// command 2 with status 0 and the data "abc".
class RecordingClient : public fileserver::CCustomQzServerClientSocket {
 public:
  RecordingClient(int handle = -1, const sockaddr_in* peer = nullptr)
      : CCustomQzServerClientSocket(handle, peer) {}

  bool CheckMagic(const char* first_four) override {
    return fileserver::IsConnectionMagic(first_four);
  }
  void OnVerified() override {
    ++verified_calls;
    auto* packet = GetPacket();
    packet->Write(fileserver::kGreeting, sizeof fileserver::kGreeting);
    QueueOutgoing(packet);
  }
  void OnPacket(uint8_t command, fileserver::CPacketReader& reader) override {
    commands.push_back(command);
    if (command != fileserver::kCommandGetFile) return;
    GetFile request;
    request.echo1 = reader.ReadU32();
    request.echo2 = reader.ReadU32();
    request.echo3 = reader.ReadU32();
    char tag[128], name[128];
    reader.ReadString(tag, sizeof tag);
    reader.ReadString(name, sizeof name);
    request.tag = tag;
    request.name = name;
    requests.push_back(request);
    auto* packet = BeginFrame(fileserver::kCommandGetFile);
    fileserver::PutU32(packet, request.echo1);
    fileserver::PutU32(packet, request.echo2);
    fileserver::PutU32(packet, request.echo3);
    fileserver::PutString(packet, request.tag);
    fileserver::PutU8(packet, fileserver::kFileStatusOk);
    fileserver::PutU32(packet, 3);
    fileserver::PutBytes(packet, "abc", 3);
    EndFrame(packet);
  }

  int verified_calls = 0;
  std::vector<uint8_t> commands;
  std::vector<GetFile> requests;
};

// The request and reply of the protocol's worked example.
inline const std::string kExampleRequest = FromHex(
    "FF CC EE CC 19 00 00 00 02 01 00 00 00 02 00 00 00 03 00 00 00 01 00 78 00 05 00 61 2E 73 77 "
    "66 00");
inline const std::string kExampleReply = FromHex(
    "FF CC EE CC 19 00 00 00 02 01 00 00 00 02 00 00 00 03 00 00 00 01 00 78 00 00 03 00 00 00 61 "
    "62 63");

}  // namespace sessiontest
