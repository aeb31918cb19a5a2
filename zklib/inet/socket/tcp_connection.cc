#include "zklib/inet/socket/tcp_connection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "zklib/tick.h"

namespace zklib::inet::socket {

TcpConnection::TcpConnection(std::unique_ptr<CCustomSocket> socket, const sockaddr_in* peer)
    : socket_(std::move(socket)) {
  if (!socket_) socket_ = std::make_unique<CCustomSocket>();
  // Idle time counts from the accept (or the creation of a connection
  // without a system socket), so a new connection is not idle before it
  // had a chance to speak.
  last_activity_ = GetTick64();
  if (!peer) return;
  has_peer_ = true;
  peer_address_ = *peer;
  const auto* b = reinterpret_cast<const unsigned char*>(&peer->sin_addr.s_addr);
  char text[128];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  peer_address_text_ = text;
  peer_port_ = ntohs(peer->sin_port);
}

TcpConnection::~TcpConnection() {
  Close();
}

void TcpConnection::ClearCallbacks() {
  on_message_ = nullptr;
  on_close_ = nullptr;
  on_pass_ = nullptr;
  on_idle_ = nullptr;
}

void TcpConnection::Close() {
  socket_->Close();
  NoteClosed();
}

void TcpConnection::NoteClosed() {
  if (closed_ || socket_->IsConnected()) return;
  closed_ = true;
  disconnection_time_ = GetTick64();
  intake_.Empty();
  pending_.Empty();
  if (on_close_) on_close_(*this);
}

void TcpConnection::Run() {
  received_in_pass_ = false;
  sent_in_pass_ = false;
  input_held_ = false;
  if (IsConnected()) {
    if (IsSendBacklogged()) {
      input_held_ = true;
    } else if (!(polled_readiness_ && drained_)) {
      ReadAll();
    }
    NoteClosed();
    if (IsConnected()) {
      if (on_message_) {
        on_message_(*this, pending_);
      } else {
        pending_.Empty();
      }
      NoteClosed();
      SwapRecvBuffers();
    }
  }
  if (IsConnected() && sending_enabled_) {
    if (lone_send_buffer_ > 0) FitSendBuffer();
    if (output_.SendPending(*socket_) > 0) {
      last_activity_ = GetTick64();
      sent_in_pass_ = true;
    }
    NoteClosed();
  }
  if (on_idle_ && idle_check_ && IsConnected() && GetTick64() - last_activity_ >= kIdleTimeoutMs) {
    on_idle_(*this);
  }
  if (on_pass_) on_pass_(*this);
  NoteClosed();
  if (IsConnected()) {
    released_ = false;
  } else if (!released_) {
    ReleaseResources();
    released_ = true;
  }
}

void TcpConnection::FitSendBuffer() {
  // A single large reply with nothing behind it, on a connection whose
  // earlier replies the peer has taken, leaves in one send instead of a
  // wait for room per buffer's worth. Replies that follow each other keep
  // the usual buffer: the peer is still reading, and a larger one would
  // only pile more on it.
  const bool candidate = lone_send_allowed_ && output_.QueuedFiles() == 1 &&
                         output_.QueuedBytes() > usual_send_buffer_ &&
                         pending_.UnreadLength() == 0 && intake_.length == 0;
  if (!candidate) {
    // With nothing queued the size is left as it is until the next reply
    // shows which one it needs: a peer that asks for one large file after
    // another then costs no resizing at all (shrinking the buffer under the
    // reply still in flight and growing it back for the next cost three
    // system calls per reply).
    if (output_.QueuedBytes() == 0) return;
    if (send_buffer_ != usual_send_buffer_ && socket_->SetSendBufferSize(usual_send_buffer_) == 0)
      send_buffer_ = usual_send_buffer_;
    return;
  }
  if (send_buffer_ == lone_send_buffer_) return;
  const int64_t unacknowledged = socket_->UnacknowledgedBytes();
  if (unacknowledged < 0 || unacknowledged > kLoneSendSettledBytes) return;
  if (socket_->SetSendBufferSize(lone_send_buffer_) == 0) send_buffer_ = lone_send_buffer_;
}

void TcpConnection::ReleaseResources() {
  intake_.Release();
  pending_.Release();
  output_.ReleasePackets();
}

void TcpConnection::ReadAll() {
  int32_t budget = kRecvBudgetPerPass;
  for (;;) {
    if (intake_.capacity - intake_.length < kRecvHeadroom) intake_.Grow(kRecvHeadroom);
    const int n = socket_->Recv(intake_.storage.get() + intake_.length, kRecvChunk, 0);
    if (n <= 0) {
      drained_ = true;
      return;
    }
    intake_.length += n;
    intake_.storage[intake_.length] = '\0';
    last_activity_ = GetTick64();
    received_in_pass_ = true;
    // A short read emptied the kernel's queue: asking again would only
    // find nothing (one system call per request saved).
    if (n < kRecvChunk) {
      drained_ = true;
      return;
    }
    budget -= n;
    if (budget <= 0) return;
  }
}

void TcpConnection::SwapRecvBuffers() {
  // 1. Pending fully consumed: the intake becomes the pending buffer.
  if (pending_.read_pos >= pending_.length) {
    std::swap(intake_, pending_);
    pending_.read_pos = 0;
    intake_.Empty();
    return;
  }
  // 2. Nothing new.
  if (intake_.length == 0) return;
  // 3. Keep the unconsumed bytes at the start and append the intake.
  pending_.Compact();
  pending_.Append(intake_.storage.get(), intake_.length,
                  std::max(intake_.length + 1, kRecvHeadroom));
  intake_.Empty();
}

}  // namespace zklib::inet::socket
