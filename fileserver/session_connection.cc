/*
 * Hands each received batch of bytes to the codec and maps its verdict onto the connection, resets
 * the codec when the connection ends, and uses the periodic pass and the idle timeout to close
 * connections the codec cannot close itself. Every callback captures `this`, so the object must
 * stay put while it is registered, and the destructor withdraws the callbacks.
 */
#include "fileserver/session_connection.h"

#include <utility>

#include "zklib/log.h"
#include "zklib/tick.h"

namespace fileserver {

using zklib::GetTick64;
using zklib::LogMessage;
using zklib::inet::socket::tagRecvBuffer;
using zklib::inet::socket::TcpConnection;

// Members start in declaration order, so `connection_` is bound before `codec_` takes its output
// queue; `accepted_at_` is the start time that OpeningOverdue measures from.
SessionConnection::SessionConnection(TcpConnection& connection, SessionCodec::Callbacks callbacks)
    : connection_(connection),
      codec_(connection.Output(), connection.FindPeerAddress(), std::move(callbacks)),
      accepted_at_(GetTick64()) {
  connection_.SetMessageCallback(
      [this](TcpConnection&, tagRecvBuffer& pending) { OnMessage(pending); });
  connection_.SetCloseCallback([this](TcpConnection&) { OnClose(); });
  connection_.SetPassCallback([this](TcpConnection&) { OnPass(); });
  connection_.SetIdleCallback([this](TcpConnection&) { OnIdleTimeout(); });
}

// Closing first lets the close callback still reach OnClose and reset the codec; only then are the
// callbacks removed.
SessionConnection::~SessionConnection() {
  connection_.Close();
  connection_.ClearCallbacks();
}

void SessionConnection::OnMessage(tagRecvBuffer& pending) {
  switch (codec_.Decode(pending)) {
    case SessionCodec::DecodeResult::kOk:
      break;
    case SessionCodec::DecodeResult::kHeld:
      connection_.NoteInputHeld();
      break;
    case SessionCodec::DecodeResult::kClose:
      connection_.Close();
      break;
  }
}

void SessionConnection::OnClose() {
  codec_.Reset();
}

void SessionConnection::OnPass() {
  const uint64_t now = GetTick64();
  // `next_trim_time_` starts at 0, so the first pass trims at once. For example, a trim at 5000 ms
  // sets the next one to 65000 ms.
  if (now >= next_trim_time_) {
    connection_.Output().TrimPool();
    next_trim_time_ = now + kPoolTrimIntervalMs;
  }
  // The trim above runs before this check, so a lost connection's pool is still trimmed.
  if (!connection_.IsConnected()) return;
  // Waiting for an empty queue lets the close frame leave before the socket goes.
  if (codec_.IsClosing() && !connection_.HasQueuedPackets()) {
    connection_.Close();
    return;
  }
  // Accepted at 1000 ms and still unverified at 31000 ms: 30000 >= 30000, so the connection
  // closes.
  if (codec_.OpeningOverdue(accepted_at_, now)) {
    LogMessage(zklib::kLogError, "%s:%u opening not completed in %llu ms, closing",
               connection_.GetPeerAddressText().c_str(), connection_.GetPeerPort(),
               static_cast<unsigned long long>(SessionCodec::kOpeningTimeoutMs));
    connection_.Close();
  }
}

void SessionConnection::OnIdleTimeout() {
  // A peer that stopped reading would keep a closing connection forever.
  const bool closing = codec_.IsClosing();
  const bool queued = connection_.HasQueuedPackets();
  const bool partial_input = connection_.BufferedInput() > 0 || codec_.HasPartialPayload();
  const bool verified = codec_.IsVerified();
  // A verified connection with nothing queued, no closing state and no buffered bytes stays open.
  // Otherwise the log names the first true reason, in this order: no opening, unsent replies, an
  // unsent close, and finally a partial frame.
  if (!closing && verified && !queued && !partial_input) return;
  LogMessage(zklib::kLogError, "%s:%u idle with %s, closing",
             connection_.GetPeerAddressText().c_str(), connection_.GetPeerPort(),
             !verified ? "no opening"
             : queued  ? "replies not taken"
             : closing ? "its close unsent"
                       : "half a frame");
  connection_.Close();
}

}  // namespace fileserver
