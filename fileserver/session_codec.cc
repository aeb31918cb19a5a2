#include "fileserver/session_codec.h"

#include <algorithm>
#include <cstring>

#include "fileserver/websocket_codec.h"
#include "fileserver/websocket_handshake.h"
#include "zklib/inet/socket/socket_headers.h"
#include "zklib/log.h"

namespace fileserver {

using zklib::LogMessage;
using zklib::inet::socket::CDataPacket;
using zklib::inet::socket::tagRecvBuffer;

namespace {

// How many trailing bytes to keep when no frame magic is found: a magic
// whose first bytes ended this read may be completed by the next one.
constexpr int32_t kMagicTail = 3;

// The first bytes of a WebSocket opening; no policy request or connection
// magic starts so.
constexpr char kHttpGet[4] = {'G', 'E', 'T', ' '};

// Payload storage grows by at least this much.
constexpr int32_t kPayloadGrowth = 8192;

bool IsFrameMagic(const char* bytes) {
  return LoadU32(bytes) == kFrameMagic;
}

}  // namespace

// What a WebSocket stream keeps between Decode calls.
struct SessionCodec::tagWebSocketState {
  // The opening was accepted: frames follow.
  bool open = false;
  // A close frame or a refusal is queued: input is ignored, and the
  // connection closes once everything queued has been sent.
  bool closing = false;
  // A fragmented data message continues in the next data frame.
  bool in_message = false;
  // Payload bytes the session parser has not consumed yet (a frame of the
  // session protocol may span messages).
  tagRecvBuffer payload;
};

SessionCodec::SessionCodec(zklib::inet::socket::CSendPacketPool& output, const sockaddr_in* peer,
                           Callbacks callbacks)
    : output_(output), callbacks_(std::move(callbacks)) {
  if (!callbacks_.check_magic) callbacks_.check_magic = &IsConnectionMagic;
  if (!peer) return;
  const auto* b = reinterpret_cast<const unsigned char*>(&peer->sin_addr.s_addr);
  peer_text_ = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
               "." + std::to_string(b[3]);
  peer_loopback_ = (ntohl(peer->sin_addr.s_addr) >> 24) == 127;
}

SessionCodec::~SessionCodec() = default;

SessionCodec::DecodeResult SessionCodec::Decode(tagRecvBuffer& input) {
  held_ = false;
  close_now_ = false;
  if (!websocket_ && !verified_ && input.UnreadLength() >= 4 &&
      std::memcmp(input.Unread(), kHttpGet, sizeof kHttpGet) == 0) {
    websocket_ = std::make_unique<tagWebSocketState>();
  }
  if (websocket_) {
    ProcessWebSocket(input);
  } else {
    ParseSession(input);
  }
  if (close_now_) return DecodeResult::kClose;
  return held_ ? DecodeResult::kHeld : DecodeResult::kOk;
}

void SessionCodec::Reset() {
  verified_ = false;
  peer_name_.clear();
  if (websocket_) websocket_->payload.Release();
}

bool SessionCodec::IsClosing() const {
  return websocket_ && websocket_->closing;
}

bool SessionCodec::HasPartialPayload() const {
  return websocket_ && websocket_->payload.UnreadLength() > 0;
}

void SessionCodec::ParseSession(tagRecvBuffer& data) {
  if (close_now_) {
    data.Empty();
    return;
  }
  if (data.UnreadLength() == 0) return;
  if (!verified_) {
    const int32_t available = data.UnreadLength();
    if (available == kPolicyRequestLength) {
      LogMessage(zklib::kLogInfo, "Send policy datasize= %d", kPolicyRequestLength);
      CDataPacket* packet = output_.GetPacket();
      packet->Write(kPolicyAnswer, kPolicyAnswerSize);
      QueueOutgoing(packet);
      data.read_pos += kPolicyRequestLength;
      return;
    }
    if (available >= 4) {
      if (!callbacks_.check_magic(data.Unread())) {
        LogMessage(zklib::kLogInfo, "check 失败，关闭");
        CloseSession();
        return;
      }
      verified_ = true;
      peer_name_ = kVerifiedPeerName;
      data.read_pos += 4;
      if (callbacks_.on_verified) callbacks_.on_verified();
    }
  }
  ParseFrames(data);
}

void SessionCodec::ParseFrames(tagRecvBuffer& pending) {
  while (pending.UnreadLength() >= static_cast<int32_t>(kFrameHeaderSize)) {
    // Requests wait while too many replies do.
    if (output_.IsBacklogged()) {
      held_ = true;
      return;
    }
    const char* data = pending.storage.get();
    if (!IsFrameMagic(data + pending.read_pos)) {
      int32_t found = -1;
      for (int32_t at = pending.read_pos + 1; at + 4 <= pending.length; ++at) {
        if (IsFrameMagic(data + at)) {
          found = at;
          break;
        }
      }
      if (found < 0) {
        pending.read_pos = pending.length - kMagicTail;
        LogMessage(zklib::kLogError, "%s recv invalid server data, proto header can not be found",
                   peer_name_.c_str());
        return;
      }
      LogMessage(zklib::kLogError,
                 "%s recv invalid server data, proto header refound after %d bytes",
                 peer_name_.c_str(), found - pending.read_pos);
      pending.read_pos = found;
    }

    const int32_t available = pending.length - pending.read_pos;
    if (available < static_cast<int32_t>(kFrameHeaderSize)) break;
    const uint32_t body_length = LoadU32(data + pending.read_pos + 4);
    if (body_length > kMaxFrameBody) {
      LogMessage(zklib::kLogError, "%s recv invalid server packet, packet size too large(%u)",
                 peer_name_.c_str(), body_length);
      CloseSession();
      return;
    }
    if (body_length > static_cast<uint32_t>(available) - kFrameHeaderSize) break;

    const char* body = data + pending.read_pos + kFrameHeaderSize;
    pending.read_pos += static_cast<int32_t>(kFrameHeaderSize + body_length);
    if (body_length == 0) {
      LogMessage(zklib::kLogError, "%s recv invalid server packet, packet size to few(%d)",
                 peer_name_.c_str(), 0);
      continue;
    }
    PacketReader reader(body + 1, body + body_length);
    if (callbacks_.on_packet) callbacks_.on_packet(static_cast<uint8_t>(body[0]), reader);
    if (close_now_) return;
  }
}

CDataPacket* SessionCodec::BeginFrame(uint8_t command) {
  CDataPacket* packet = output_.GetPacket();
  PutU32(packet, kFrameMagic);
  PutU32(packet, 0);  // body length, stored by EndFrame
  PutU8(packet, command);
  return packet;
}

void SessionCodec::EndFrame(CDataPacket* packet) {
  const auto body = static_cast<uint32_t>(packet->Size() - kFrameHeaderSize +
                                          static_cast<size_t>(packet->File().Remaining()));
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(body), static_cast<unsigned char>(body >> 8),
      static_cast<unsigned char>(body >> 16), static_cast<unsigned char>(body >> 24)};
  packet->WriteAt(4, bytes, sizeof bytes);
  QueueOutgoing(packet);
}

void SessionCodec::QueueOutgoing(CDataPacket* packet) {
  if (!websocket_ || packet->Size() == 0) {
    output_.QueuePacket(packet);
    return;
  }
  if (!websocket_->open || websocket_->closing) {
    // Nothing may follow a close frame.
    packet->Empty();
    output_.QueuePacket(packet);
    return;
  }
  const size_t size = packet->Size();
  char header[websocket::kMaxServerHeaderSize];
  const size_t header_size = websocket::EncodeServerHeader(websocket::kOpBinary, size, header);
  if (packet->Position() == size) {
    // The frame header goes in front of the content, in place: Claim
    // returns the storage at the position, which is the content's end.
    char* start = packet->Claim(header_size) - size;
    std::memmove(start + header_size, start, size);
    std::memcpy(start, header, header_size);
    packet->Commit(header_size);
  } else {
    CDataPacket* framed = output_.GetPacket();
    framed->Write(header, header_size);
    framed->Write(packet->Data(), size);
    packet->Empty();
    output_.QueuePacket(packet);
    packet = framed;
  }
  output_.QueuePacket(packet);
}

void SessionCodec::CloseSession() {
  if (websocket_) {
    // What was queued before still goes out, then the close frame.
    CloseWebSocket(websocket::kCloseProtocolError);
  } else {
    close_now_ = true;
  }
}

void SessionCodec::QueueRaw(std::string_view bytes) {
  CDataPacket* packet = output_.GetPacket();
  packet->Write(bytes.data(), bytes.size());
  output_.QueuePacket(packet);
}

void SessionCodec::ProcessWebSocket(tagRecvBuffer& pending) {
  tagWebSocketState& state = *websocket_;
  if (state.closing) {
    pending.Empty();
    return;
  }
  if (!state.open && !ProcessOpening(pending)) return;
  // Payload left unparsed while the replies were backlogged.
  if (state.payload.UnreadLength() > 0) ParsePayload();

  while (!state.closing) {
    // Frames wait, like raw input, while too many replies do.
    if (output_.IsBacklogged()) {
      held_ = true;
      return;
    }
    const websocket::tagDecodeResult result = websocket::DecodeFrame(
        std::string_view(pending.Unread(), static_cast<size_t>(pending.UnreadLength())),
        /*masked=*/true);
    if (result.status == websocket::DecodeStatus::kNeedMore) return;
    if (result.status == websocket::DecodeStatus::kError) {
      LogMessage(zklib::kLogError, "websocket %s: bad frame, closing (%d)", peer_text_.c_str(),
                 result.close_code);
      CloseWebSocket(result.close_code);
      return;
    }
    const websocket::tagFrameHeader& header = result.header;
    char* payload = pending.storage.get() + pending.read_pos + header.header_size;
    const auto size = static_cast<size_t>(header.payload_length);
    websocket::Unmask(payload, size, header.mask);
    pending.read_pos += static_cast<int32_t>(header.FrameSize());

    switch (header.opcode) {
      case websocket::kOpBinary:
      case websocket::kOpContinuation:
        // A continuation only inside a fragmented message, a new message
        // only outside one.
        if ((header.opcode == websocket::kOpContinuation) != state.in_message) {
          CloseWebSocket(websocket::kCloseProtocolError);
          return;
        }
        state.in_message = !header.fin;
        DeliverPayload(payload, size);
        break;
      case websocket::kOpText:
        // The exchange is bytes; text would have to be guessed at.
        LogMessage(zklib::kLogError, "websocket %s: text frame, closing", peer_text_.c_str());
        CloseWebSocket(websocket::kCloseUnsupportedData);
        return;
      case websocket::kOpPing: {
        std::string pong;
        websocket::AppendFrame(pong, websocket::kOpPong, std::string_view(payload, size));
        QueueRaw(pong);
        break;
      }
      case websocket::kOpClose: {
        // The answer echoes the peer's code (none when it gave none).
        const uint16_t code = websocket::ParseClosePayload(std::string_view(payload, size));
        CloseWebSocket(code == 0 ? websocket::kCloseProtocolError : code);
        return;
      }
      default:  // pong
        break;
    }
  }
}

bool SessionCodec::ProcessOpening(tagRecvBuffer& pending) {
  tagWebSocketState& state = *websocket_;
  const std::string_view bytes(pending.Unread(), static_cast<size_t>(pending.UnreadLength()));
  const size_t end = websocket::FindRequestHeadEnd(bytes);
  if (end == 0) {
    if (bytes.size() >= websocket::kMaxRequestHead) {
      LogMessage(zklib::kLogError, "websocket %s: request head too long", peer_text_.c_str());
      QueueRaw(websocket::BadRequestResponse());
      state.closing = true;
    }
    return false;
  }
  const websocket::tagOpeningAnswer answer =
      websocket::AnswerOpening(bytes.substr(0, end), websocket_origin_, peer_loopback_);
  pending.read_pos += static_cast<int32_t>(end);
  QueueRaw(answer.response);
  if (answer.verdict != websocket::OpeningVerdict::kAccepted) {
    LogMessage(zklib::kLogError, "websocket %s: opening refused (%s)", peer_text_.c_str(),
               answer.verdict == websocket::OpeningVerdict::kForbidden ? "403" : "400");
    state.closing = true;
    return false;
  }
  LogMessage(zklib::kLogInfo, "websocket %s: opened", peer_text_.c_str());
  state.open = true;
  return true;
}

void SessionCodec::DeliverPayload(const char* payload, size_t size) {
  if (size == 0) return;
  websocket_->payload.Append(payload, static_cast<int32_t>(size), kPayloadGrowth);
  ParsePayload();
}

void SessionCodec::ParsePayload() {
  tagRecvBuffer& data = websocket_->payload;
  ParseSession(data);
  // Keep what the parser left (a session frame still arriving) at the start.
  data.Compact();
}

void SessionCodec::CloseWebSocket(uint16_t code) {
  tagWebSocketState& state = *websocket_;
  if (state.closing) return;
  std::string frame;
  websocket::AppendFrame(
      frame, websocket::kOpClose,
      code == websocket::kCloseNoStatus ? std::string() : websocket::ClosePayload(code));
  QueueRaw(frame);
  state.closing = true;
}

}  // namespace fileserver
