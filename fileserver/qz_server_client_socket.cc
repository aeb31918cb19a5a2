#include "fileserver/qz_server_client_socket.h"

#include <cstring>

#include "zklib/log.h"

namespace fileserver {

using zklib::LogMessage;
using zklib::inet::socket::CDataPacket;
using zklib::inet::socket::tagRecvBuffer;

namespace {

// How many trailing bytes to keep when no frame magic is found: a magic
// whose first bytes ended this read may be completed by the next one.
constexpr int32_t kMagicTail = 3;

bool IsFrameMagic(const char* bytes) {
  return LoadU32(bytes) == kFrameMagic;
}

}  // namespace

void CCustomQzServerClientSocket::ProcessRecvBuffer(tagRecvBuffer& pending) {
  if (!IsConnected()) {
    pending.Empty();
    SwapRecvBuffers();
    return;
  }
  if (pending.UnreadLength() == 0) {
    SwapRecvBuffers();
    return;
  }
  if (!verified_) {
    const int32_t available = pending.UnreadLength();
    if (available == kPolicyRequestLength) {
      LogMessage(zklib::kLogInfo, "Send policy datasize= %d", kPolicyRequestLength);
      CDataPacket* packet = GetPacket();
      packet->Write(kPolicyAnswer, kPolicyAnswerSize);
      QueuePacket(packet);
      pending.read_pos += kPolicyRequestLength;
      SwapRecvBuffers();
      return;
    }
    if (available >= 4) {
      if (!CheckMagic(pending.Unread())) {
        LogMessage(zklib::kLogInfo, "check 失败，关闭");
        Close();
        SwapRecvBuffers();
        return;
      }
      verified_ = true;
      peer_name_ = kVerifiedPeerName;
      pending.read_pos += 4;
      OnVerified();
      if (!IsConnected()) {
        SwapRecvBuffers();
        return;
      }
    }
  }
  if (!ParseFrames(pending)) return;
  SwapRecvBuffers();
}

bool CCustomQzServerClientSocket::ParseFrames(tagRecvBuffer& pending) {
  while (pending.UnreadLength() >= static_cast<int32_t>(kFrameHeaderSize)) {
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
        SwapRecvBuffers();
        LogMessage(zklib::kLogError, "%s recv invalid server data, proto header can not be found",
                   peer_name_.c_str());
        return false;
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
      Close();
      SwapRecvBuffers();
      return false;
    }
    if (body_length > static_cast<uint32_t>(available) - kFrameHeaderSize) break;

    const char* body = data + pending.read_pos + kFrameHeaderSize;
    pending.read_pos += static_cast<int32_t>(kFrameHeaderSize + body_length);
    if (body_length == 0) {
      LogMessage(zklib::kLogError, "%s recv invalid server packet, packet size to few(%d)",
                 peer_name_.c_str(), 0);
      continue;
    }
    CPacketReader reader(body + 1, body + body_length);
    OnPacket(static_cast<uint8_t>(body[0]), reader);
    if (!IsConnected()) {
      SwapRecvBuffers();
      return false;
    }
  }
  return true;
}

void CCustomQzServerClientSocket::Disconnected() {
  CCustomServerClientSocket::Disconnected();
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
  const uint32_t body = static_cast<uint32_t>(packet->Size() - kFrameHeaderSize);
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(body), static_cast<unsigned char>(body >> 8),
      static_cast<unsigned char>(body >> 16), static_cast<unsigned char>(body >> 24)};
  packet->WriteAt(4, bytes, sizeof bytes);
  QueuePacket(packet);
}

}  // namespace fileserver
