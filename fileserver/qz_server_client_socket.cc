/*
 * Serves one client connection that speaks a framed session protocol, either raw over TCP or
 * inside WebSocket binary messages. Input starting with "GET " before verification switches the
 * connection to WebSocket: frames are decoded and unmasked, and their payload is collected in a
 * separate buffer that goes through the same ParseSession as raw input. ParseSession answers a
 * policy request or checks the connection magic; ParseFrames then splits magic-headed frames and
 * dispatches each body's command byte. Replies built by BeginFrame and EndFrame pass
 * QueueOutgoing, which adds WebSocket framing when needed.
 */
#include "fileserver/qz_server_client_socket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "fileserver/websocket_codec.h"
#include "fileserver/websocket_handshake.h"
#include "zklib/log.h"
#include "zklib/tick.h"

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

// Compares the four bytes at `bytes` with kFrameMagic; callers make sure four bytes are there.
bool IsFrameMagic(const char* bytes) {
  return LoadU32(bytes) == kFrameMagic;
}

bool IsLoopback(const sockaddr_in& address) {
  return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

// What a WebSocket connection keeps between passes.
struct CCustomQzServerClientSocket::tagWebSocketState {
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

// accepted_at_ starts the opening timeout that Run checks.
CCustomQzServerClientSocket::CCustomQzServerClientSocket(int handle, const sockaddr_in* peer)
    : CCustomServerClientSocket(handle, peer), accepted_at_(zklib::GetTick64()) {}

CCustomQzServerClientSocket::~CCustomQzServerClientSocket() = default;

void CCustomQzServerClientSocket::ProcessRecvBuffer(tagRecvBuffer& pending) {
  // The GET test is made only before verification with at least four bytes unread, so a verified
  // raw connection is never switched; once created, websocket_ is never reset here.
  if (!websocket_ && !verified_ && IsConnected() && pending.UnreadLength() >= 4 &&
      std::memcmp(pending.Unread(), kHttpGet, sizeof kHttpGet) == 0) {
    websocket_ = std::make_unique<tagWebSocketState>();
  }
  if (websocket_) {
    ProcessWebSocket(pending);
  } else {
    ParseSession(pending);
  }
  SwapRecvBuffers();
}

void CCustomQzServerClientSocket::ParseSession(tagRecvBuffer& data) {
  // After a close, input is discarded instead of parsed.
  if (!IsConnected()) {
    data.Empty();
    return;
  }
  if (data.UnreadLength() == 0) return;
  if (!verified_) {
    const int32_t available = data.UnreadLength();
    // A policy request is recognised by its length alone, and only when exactly that many bytes
    // are unread; its bytes are skipped without being compared.
    if (available == kPolicyRequestLength) {
      LogMessage(zklib::kLogInfo, "Send policy datasize= %d", kPolicyRequestLength);
      CDataPacket* packet = GetPacket();
      packet->Write(kPolicyAnswer, kPolicyAnswerSize);
      QueueOutgoing(packet);
      data.read_pos += kPolicyRequestLength;
      return;
    }
    // Fewer than four bytes wait for the next pass, since ParseFrames needs a whole header anyway.
    if (available >= 4) {
      if (!CheckMagic(data.Unread())) {
        LogMessage(zklib::kLogInfo, "check 失败，关闭");
        CloseSession();
        return;
      }
      verified_ = true;
      peer_name_ = kVerifiedPeerName;
      data.read_pos += 4;
      OnVerified();
      // OnVerified may close the connection; parsing stops then.
      if (!IsConnected()) return;
    }
  }
  ParseFrames(data);
}

void CCustomQzServerClientSocket::ParseFrames(tagRecvBuffer& pending) {
  while (pending.UnreadLength() >= static_cast<int32_t>(kFrameHeaderSize)) {
    // Requests wait while too many replies do.
    if (IsSendBacklogged()) {
      NoteInputHeld();
      return;
    }
    // Offsets below are absolute in the storage; read_pos moves forward as frames are consumed.
    const char* data = pending.storage.get();
    if (!IsFrameMagic(data + pending.read_pos)) {
      int32_t found = -1;
      // Searches from the byte after read_pos for the next magic, stopping where four bytes no
      // longer fit.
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
    // After resynchronising, the header may be incomplete; it waits for more input.
    if (available < static_cast<int32_t>(kFrameHeaderSize)) break;
    const uint32_t body_length = LoadU32(data + pending.read_pos + 4);
    if (body_length > kMaxFrameBody) {
      LogMessage(zklib::kLogError, "%s recv invalid server packet, packet size too large(%u)",
                 peer_name_.c_str(), body_length);
      CloseSession();
      return;
    }
    // available is at least kFrameHeaderSize here, so the subtraction cannot wrap; a body not yet
    // complete waits.
    if (body_length > static_cast<uint32_t>(available) - kFrameHeaderSize) break;

    const char* body = data + pending.read_pos + kFrameHeaderSize;
    // Consumed before dispatch, so even a zero-length body, which has no command byte, is stepped
    // over.
    pending.read_pos += static_cast<int32_t>(kFrameHeaderSize + body_length);
    if (body_length == 0) {
      LogMessage(zklib::kLogError, "%s recv invalid server packet, packet size to few(%d)",
                 peer_name_.c_str(), 0);
      continue;
    }
    // The first body byte is the command; the reader covers the rest, possibly empty.
    CPacketReader reader(body + 1, body + body_length);
    OnPacket(static_cast<uint8_t>(body[0]), reader);
    if (!IsConnected()) return;
  }
}

void CCustomQzServerClientSocket::Disconnected() {
  CCustomServerClientSocket::Disconnected();
  // Verification belongs to one connection; the peer name set with it is cleared too.
  verified_ = false;
  peer_name_.clear();
}

CDataPacket* CCustomQzServerClientSocket::BeginFrame(uint8_t command) {
  CDataPacket* packet = GetPacket();
  PutU32(packet, kFrameMagic);
  PutU32(packet, 0);  // body length, stored by EndFrame
  PutU8(packet, command);
  return packet;
}

void CCustomQzServerClientSocket::EndFrame(CDataPacket* packet) {
  // The body length counts everything after the header, command byte included: a command with 10
  // data bytes gives 11, written little-endian at offset 4 over the placeholder.
  const uint32_t body = static_cast<uint32_t>(packet->Size() - kFrameHeaderSize);
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(body), static_cast<unsigned char>(body >> 8),
      static_cast<unsigned char>(body >> 16), static_cast<unsigned char>(body >> 24)};
  packet->WriteAt(4, bytes, sizeof bytes);
  QueueOutgoing(packet);
}

void CCustomQzServerClientSocket::Run() {
  CCustomServerClientSocket::Run();
  // A closing WebSocket is closed only once no packet is queued, so its close frame goes out
  // first.
  if (websocket_ && websocket_->closing && IsConnected() && !HasQueuedPackets()) Close();
  // A connection not verified within kOpeningTimeoutMs of accept is closed, raw or WebSocket
  // alike.
  if (IsConnected() && !verified_ && zklib::GetTick64() - accepted_at_ >= kOpeningTimeoutMs) {
    LogMessage(zklib::kLogError, "%s:%u opening not completed in %llu ms, closing",
               GetPeerAddressText().c_str(), GetPeerPort(),
               static_cast<unsigned long long>(kOpeningTimeoutMs));
    Close();
  }
}

void CCustomQzServerClientSocket::OnIdleTimeout() {
  // A peer that stopped reading would keep a closing connection forever.
  const bool closing = websocket_ && websocket_->closing;
  const bool partial_input = PendingBuffer().UnreadLength() > 0 || IntakeBuffer().length > 0 ||
                             (websocket_ && websocket_->payload.UnreadLength() > 0);
  // An idle connection survives only when verified, not closing, with nothing queued and no
  // partial input in any of the three buffers.
  if (!closing && verified_ && !HasQueuedPackets() && !partial_input) return;
  LogMessage(zklib::kLogError, "%s:%u idle with %s, closing", GetPeerAddressText().c_str(),
             GetPeerPort(),
             !verified_           ? "no opening"
             : HasQueuedPackets() ? "replies not taken"
             : closing            ? "its close unsent"
                                  : "half a frame");
  Close();
}

void CCustomQzServerClientSocket::ReleaseResources() {
  CCustomServerClientSocket::ReleaseResources();
  // The WebSocket payload buffer belongs to this class, so it is released next to the base class's
  // buffers.
  if (websocket_) websocket_->payload.Release();
}

void CCustomQzServerClientSocket::QueueOutgoing(CDataPacket* packet) {
  // Raw connections and empty packets are queued unchanged.
  if (!websocket_ || packet->Size() == 0) {
    QueuePacket(packet);
    return;
  }
  if (!websocket_->open || websocket_->closing) {
    // Nothing may follow a close frame.
    packet->Empty();
    QueuePacket(packet);
    return;
  }
  const size_t size = packet->Size();
  char header[websocket::kMaxServerHeaderSize];
  const size_t header_size = websocket::EncodeServerHeader(websocket::kOpBinary, size, header);
  // At the end of its content the packet is framed in place; otherwise the content is copied after
  // a header into a new packet and the old one is queued empty.
  if (packet->Position() == size) {
    // The frame header goes in front of the content, in place: Claim
    // returns the storage at the position, which is the content's end.
    char* start = packet->Claim(header_size) - size;
    // memmove because the content moves up by header_size within the same storage.
    std::memmove(start + header_size, start, size);
    std::memcpy(start, header, header_size);
    packet->Commit(header_size);
  } else {
    CDataPacket* framed = GetPacket();
    framed->Write(header, header_size);
    framed->Write(packet->Data(), size);
    packet->Empty();
    QueuePacket(packet);
    packet = framed;
  }
  QueuePacket(packet);
}

void CCustomQzServerClientSocket::CloseSession() {
  if (websocket_) {
    // What was queued before still goes out, then the close frame.
    CloseWebSocket(websocket::kCloseProtocolError);
  } else {
    Close();
  }
}

// Queues bytes without the framing QueueOutgoing adds; the HTTP answers and control frames passed
// here are already complete.
void CCustomQzServerClientSocket::QueueRaw(std::string_view bytes) {
  CDataPacket* packet = GetPacket();
  packet->Write(bytes.data(), bytes.size());
  QueuePacket(packet);
}

void CCustomQzServerClientSocket::ProcessWebSocket(tagRecvBuffer& pending) {
  tagWebSocketState& state = *websocket_;
  // Once closing, further input is discarded.
  if (!IsConnected() || state.closing) {
    pending.Empty();
    return;
  }
  // Until the opening is accepted, an incomplete or refused request head ends the pass.
  if (!state.open && !ProcessOpening(pending)) return;
  // Payload left unparsed while the replies were backlogged.
  if (state.payload.UnreadLength() > 0) ParsePayload();

  while (IsConnected() && !state.closing) {
    // Frames wait, like raw input, while too many replies do.
    if (IsSendBacklogged()) {
      NoteInputHeld();
      return;
    }
    // masked=true: frames from a client must carry a mask.
    const websocket::tagDecodeResult result = websocket::DecodeFrame(
        std::string_view(pending.Unread(), static_cast<size_t>(pending.UnreadLength())),
        /*masked=*/true);
    // A partial frame stays in pending until more arrives.
    if (result.status == websocket::DecodeStatus::kNeedMore) return;
    if (result.status == websocket::DecodeStatus::kError) {
      LogMessage(zklib::kLogError, "websocket %s: bad frame, closing (%d)",
                 GetPeerAddressText().c_str(), result.close_code);
      CloseWebSocket(result.close_code);
      return;
    }
    const websocket::tagFrameHeader& header = result.header;
    char* payload = pending.storage.get() + pending.read_pos + header.header_size;
    const auto size = static_cast<size_t>(header.payload_length);
    // Unmasked in place in the receive buffer; read_pos then passes the whole frame, header and
    // payload.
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
        // fin ends the message; fragment payloads are appended in order, so a session frame split
        // across fragments still parses.
        state.in_message = !header.fin;
        DeliverPayload(payload, size);
        break;
      case websocket::kOpText:
        // The exchange is bytes; text would have to be guessed at.
        LogMessage(zklib::kLogError, "websocket %s: text frame, closing",
                   GetPeerAddressText().c_str());
        CloseWebSocket(websocket::kCloseUnsupportedData);
        return;
      case websocket::kOpPing: {
        // The pong echoes the ping's payload and bypasses QueueOutgoing, which would wrap it as
        // binary data.
        std::string pong;
        websocket::AppendFrame(pong, websocket::kOpPong, std::string_view(payload, size));
        QueueRaw(pong);
        break;
      }
      case websocket::kOpClose: {
        // The answer echoes the peer's code (none when it gave none).
        const uint16_t code = websocket::ParseClosePayload(std::string_view(payload, size));
        // A parse result of 0 is answered with kCloseProtocolError.
        CloseWebSocket(code == 0 ? websocket::kCloseProtocolError : code);
        return;
      }
      default:  // pong
        break;
    }
  }
}

bool CCustomQzServerClientSocket::ProcessOpening(tagRecvBuffer& pending) {
  tagWebSocketState& state = *websocket_;
  const std::string_view bytes(pending.Unread(), static_cast<size_t>(pending.UnreadLength()));
  const size_t end = websocket::FindRequestHeadEnd(bytes);
  // end 0 means the head's end is not found yet; a head reaching kMaxRequestHead bytes without it
  // gets a 400 and closing is set.
  if (end == 0) {
    if (bytes.size() >= websocket::kMaxRequestHead) {
      LogMessage(zklib::kLogError, "websocket %s: request head too long",
                 GetPeerAddressText().c_str());
      QueueRaw(websocket::BadRequestResponse());
      state.closing = true;
    }
    return false;
  }
  const websocket::tagOpeningAnswer answer = websocket::AnswerOpening(
      bytes.substr(0, end), websocket_origin_, IsLoopback(GetPeerAddress()));
  pending.read_pos += static_cast<int32_t>(end);
  // The response is queued whatever the verdict; on refusal, closing makes Run close once it is
  // sent.
  QueueRaw(answer.response);
  if (answer.verdict != websocket::OpeningVerdict::kAccepted) {
    LogMessage(zklib::kLogError, "websocket %s: opening refused (%s)", GetPeerAddressText().c_str(),
               answer.verdict == websocket::OpeningVerdict::kForbidden ? "403" : "400");
    state.closing = true;
    return false;
  }
  LogMessage(zklib::kLogInfo, "websocket %s: opened", GetPeerAddressText().c_str());
  state.open = true;
  return true;
}

void CCustomQzServerClientSocket::DeliverPayload(const char* payload, size_t size) {
  if (size == 0) return;
  tagRecvBuffer& data = websocket_->payload;
  const auto added = static_cast<int32_t>(size);
  // Grows when the payload and its terminating zero would not fit: capacity 100, length 90 and 10
  // bytes added need growth, since 100 leaves no room for the zero.
  if (data.capacity <= data.length + added)
    data.Grow(std::max(added + 1, CCustomWorkSocket::kRecvHeadroom));
  std::memcpy(data.storage.get() + data.length, payload, size);
  data.length += added;
  // Kept zero-terminated like the receive buffers.
  data.storage[data.length] = '\0';
  ParsePayload();
}

void CCustomQzServerClientSocket::ParsePayload() {
  tagRecvBuffer& data = websocket_->payload;
  ParseSession(data);

  // Keep what the parser left (a session frame still arriving) at the start.
  if (data.read_pos >= data.length) {
    data.Empty();
  } else if (data.read_pos > 0) {
    // Length 50 with read_pos 30 moves the 20 unread bytes to offset 0.
    const int32_t left = data.length - data.read_pos;
    std::memmove(data.storage.get(), data.storage.get() + data.read_pos, static_cast<size_t>(left));
    data.length = left;
    data.read_pos = 0;
    data.storage[data.length] = '\0';
  }
}

void CCustomQzServerClientSocket::CloseWebSocket(uint16_t code) {
  tagWebSocketState& state = *websocket_;
  // Only the first close frame is queued; later calls do nothing.
  if (state.closing) return;
  std::string frame;
  websocket::AppendFrame(
      frame, websocket::kOpClose,
      code == websocket::kCloseNoStatus ? std::string() : websocket::ClosePayload(code));
  QueueRaw(frame);
  state.closing = true;
}

}  // namespace fileserver
