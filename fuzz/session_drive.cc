/*
 * Runs a fileserver SessionCodec against bytes a fuzzer supplies, with no socket. ProtocolProbe
 * owns a send-packet pool, a receive buffer and the codec, and wires the codec's callbacks to its
 * own greeting and packet handler. Drive appends each piece to the buffer, decodes, compacts and
 * drains what the pool queued into the returned string, until Decode asks to close.
 * DriveWebSocketFace first feeds a fixed WebSocket opening from a loopback peer whose origin is
 * allowed.
 */
#include "fuzz/session_drive.h"

#include <arpa/inet.h>

#include <string_view>

#include "fileserver/session_codec.h"
#include "tests/zklib/fed_socket.h"
#include "zklib/inet/socket/recv_buffer.h"
#include "zklib/inet/socket/send_packet_pool.h"

namespace fuzz_inputs {
namespace {

using fileserver::PacketReader;
using fileserver::SessionCodec;
using zklib::inet::socket::CDataPacket;

// A session that reads every field and answers command 2 with a failure.
class ProtocolProbe {
 public:
  // pool_ is declared before codec_, so it is built before the codec is handed it; the braced list
  // gives the magic check, the greeting and the packet handler.
  explicit ProtocolProbe(const sockaddr_in* peer)
      : codec_(pool_, peer,
               {&fileserver::IsConnectionMagic, [this] { Greet(); },
                [this](uint8_t command, PacketReader& reader) { OnPacket(command, reader); }}) {}

  SessionCodec& Codec() { return codec_; }

  // Feeds `bytes` in pieces of `piece` bytes, decoding and sending after
  // each, until the codec asks for the stream to be closed.
  std::string Drive(std::string_view bytes, size_t piece) {
    // substr clamps the last piece: 10 bytes with piece 4 give pieces of 4, 4 and 2; closed_ stops
    // all later pieces once set.
    for (size_t at = 0; at < bytes.size() && !closed_; at += piece) {
      const std::string_view chunk = bytes.substr(at, piece);
      input_.Append(chunk.data(), static_cast<int32_t>(chunk.size()), 8192);
      if (codec_.Decode(input_) == SessionCodec::DecodeResult::kClose) closed_ = true;
      input_.Compact();
      // sent_ accumulates across pieces, so the result is every reply in the order it was queued.
      sent_ += sockettest::DrainOutput(pool_);
    }
    return sent_;
  }

 private:
  void Greet() {
    CDataPacket* packet = pool_.GetPacket();
    packet->Write(fileserver::kGreeting, sizeof fileserver::kGreeting);
    codec_.QueueOutgoing(packet);
  }

  // Both known commands read all their fields into fixed buffers, so the reader's bounds handling
  // is exercised even where nothing is answered.
  void OnPacket(uint8_t command, PacketReader& reader) {
    if (command == fileserver::kCommandSetAddresses) {
      char directory[256];
      char address[256];
      reader.ReadString(directory, sizeof directory);
      reader.ReadString(address, sizeof address);
    } else if (command == fileserver::kCommandGetFile) {
      const uint32_t echo1 = reader.ReadU32();
      const uint32_t echo2 = reader.ReadU32();
      const uint32_t echo3 = reader.ReadU32();
      char tag[128];
      char name[128];
      reader.ReadString(tag, sizeof tag);
      reader.ReadString(name, sizeof name);
      // The reply echoes the three numbers and tag, then the failure status, a zero and the name,
      // between BeginFrame and EndFrame.
      CDataPacket* packet = codec_.BeginFrame(fileserver::kCommandGetFile);
      fileserver::PutU32(packet, echo1);
      fileserver::PutU32(packet, echo2);
      fileserver::PutU32(packet, echo3);
      fileserver::PutString(packet, tag);
      fileserver::PutU8(packet, fileserver::kFileStatusFailed);
      fileserver::PutU32(packet, 0);
      fileserver::PutString(packet, name);
      codec_.EndFrame(packet);
    }
  }

  zklib::inet::socket::CSendPacketPool pool_;
  zklib::inet::socket::tagRecvBuffer input_;
  SessionCodec codec_;
  std::string sent_;
  bool closed_ = false;
};

}  // namespace

std::string DriveSessionProtocol(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  ProtocolProbe probe(nullptr);
  // The piece size is 1 to 64 and never 0, so Drive always advances: a first byte of 130 gives 130
  // % 64 + 1 = 3.
  const size_t piece = 1 + data[0] % 64;
  return probe.Drive(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), piece);
}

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
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ProtocolProbe probe(&peer);
  probe.Codec().SetWebSocketOrigin(kFeedOrigin);
  std::string bytes = FeedOpeningRequest();
  // With empty input only the opening is fed, in pieces of 64.
  size_t piece = 64;
  if (size > 0) {
    piece = 1 + data[0] % 64;
    bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  }
  return probe.Drive(bytes, piece);
}

}  // namespace fuzz_inputs
