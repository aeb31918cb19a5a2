#pragma once
// Byte helpers, a recording session codec driven without a connection, and
// a recording connection driven through a fed socket, for session tests.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fileserver/session_codec.h"
#include "fileserver/session_connection.h"
#include "fileserver/session_protocol.h"
#include "tests/zklib/fed_socket.h"
#include "zklib/inet/socket/recv_buffer.h"
#include "zklib/inet/socket/send_packet_pool.h"
#include "zklib/inet/socket/socket_headers.h"
#include "zklib/inet/socket/tcp_connection.h"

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

// Records every frame; greets, and answers command 2 with status 0 and the
// data "abc".
struct Recorder {
  // The codec callbacks that record into this object and reply on the
  // codec `codec` points to once it exists.
  fileserver::SessionCodec::Callbacks Callbacks(fileserver::SessionCodec*& codec) {
    return {nullptr,
            [this, &codec] {
              ++verified_calls;
              auto* packet = output->GetPacket();
              packet->Write(fileserver::kGreeting, sizeof fileserver::kGreeting);
              codec->QueueOutgoing(packet);
            },
            [this, &codec](uint8_t command, fileserver::PacketReader& reader) {
              OnPacket(*codec, command, reader);
            }};
  }

  void OnPacket(fileserver::SessionCodec& codec, uint8_t command,
                fileserver::PacketReader& reader) {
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
    auto* packet = codec.BeginFrame(fileserver::kCommandGetFile);
    fileserver::PutU32(packet, request.echo1);
    fileserver::PutU32(packet, request.echo2);
    fileserver::PutU32(packet, request.echo3);
    fileserver::PutString(packet, request.tag);
    fileserver::PutU8(packet, fileserver::kFileStatusOk);
    fileserver::PutU32(packet, 3);
    fileserver::PutBytes(packet, "abc", 3);
    codec.EndFrame(packet);
  }

  zklib::inet::socket::CSendPacketPool* output = nullptr;
  int verified_calls = 0;
  std::vector<uint8_t> commands;
  std::vector<GetFile> requests;
};

// The codec alone: bytes in through a buffer, replies out of a send queue;
// no socket, no connection.
class CodecProbe : public Recorder {
 public:
  explicit CodecProbe(const sockaddr_in* peer = nullptr)
      : codec_(pool_, peer, Callbacks(codec_ptr_)) {
    codec_ptr_ = &codec_;
    output = &pool_;
  }

  // Appends the bytes to what the codec has not consumed and decodes; a
  // kClose result closes the probe, which then takes nothing more.
  fileserver::SessionCodec::DecodeResult Send(std::string_view bytes) {
    if (closed_) return fileserver::SessionCodec::DecodeResult::kClose;
    input_.Append(bytes.data(), static_cast<int32_t>(bytes.size()), 8192);
    const auto result = codec_.Decode(input_);
    input_.Compact();
    if (result == fileserver::SessionCodec::DecodeResult::kClose) {
      closed_ = true;
      codec_.Reset();
    }
    return result;
  }
  std::string TakeSent() { return sockettest::DrainOutput(pool_); }
  bool IsClosed() const { return closed_; }
  fileserver::SessionCodec& Codec() { return codec_; }
  bool IsVerified() const { return codec_.IsVerified(); }
  const std::string& GetPeerName() const { return codec_.GetPeerName(); }

 private:
  zklib::inet::socket::CSendPacketPool pool_;
  zklib::inet::socket::tagRecvBuffer input_;
  fileserver::SessionCodec* codec_ptr_ = nullptr;  // for the callbacks
  fileserver::SessionCodec codec_;
  bool closed_ = false;
};

// A whole connection with the session on it, over a fed socket: each Run()
// is one work pass.
class RecordingClient : public Recorder {
 public:
  explicit RecordingClient(const sockaddr_in* peer = nullptr)
      : RecordingClient(std::make_unique<sockettest::FedSocket>(), peer) {}

  void Feed(std::string_view bytes) { socket_->Feed(bytes); }
  void FeedClose() { socket_->FeedClose(); }
  void SetSendRoom(size_t bytes) { socket_->SetSendRoom(bytes); }
  const std::string& Sent() const { return socket_->Sent(); }
  std::string TakeSent() { return socket_->TakeSent(); }
  void Run() { connection_.Run(); }

  bool IsConnected() const { return connection_.IsConnected(); }
  bool IsVerified() const { return session_.Codec().IsVerified(); }
  bool IsWebSocket() const { return session_.Codec().IsWebSocket(); }
  const std::string& GetPeerName() const { return session_.Codec().GetPeerName(); }
  void SetWebSocketOrigin(std::string origin) {
    session_.Codec().SetWebSocketOrigin(std::move(origin));
  }
  zklib::inet::socket::TcpConnection& Connection() { return connection_; }

 private:
  RecordingClient(std::unique_ptr<sockettest::FedSocket> socket, const sockaddr_in* peer)
      : socket_(socket.get()),
        connection_(std::move(socket), peer),
        session_(connection_, Callbacks(codec_)) {
    codec_ = &session_.Codec();
    output = &connection_.Output();
  }

  sockettest::FedSocket* socket_;  // owned by the connection
  zklib::inet::socket::TcpConnection connection_;
  fileserver::SessionCodec* codec_ = nullptr;  // for the callbacks
  fileserver::SessionConnection session_;
};

// The request and reply of the protocol's worked example.
inline const std::string kExampleRequest = FromHex(
    "FF CC EE CC 19 00 00 00 02 01 00 00 00 02 00 00 00 03 00 00 00 01 00 78 00 05 00 61 2E 73 77 "
    "66 00");
inline const std::string kExampleReply = FromHex(
    "FF CC EE CC 19 00 00 00 02 01 00 00 00 02 00 00 00 03 00 00 00 01 00 78 00 00 03 00 00 00 61 "
    "62 63");

}  // namespace sessiontest
