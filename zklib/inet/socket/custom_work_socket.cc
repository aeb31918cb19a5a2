/*
 * Runs one connection's work passes. A pass reads up to a budget into the intake buffer, lets
 * ProcessRecvBuffer consume the pending buffer, and through SwapRecvBuffers moves the new bytes
 * behind what is left; then it handles posted messages, calls OnIdle and sends. Messages posted
 * from any thread sit in the locked queue as raw pointers until a pass or the destructor deletes
 * them.
 */
#include "zklib/inet/socket/custom_work_socket.h"

#include <algorithm>
#include <cstring>

#include "zklib/tick.h"

namespace zklib::inet::socket {

void tagRecvBuffer::Grow(int32_t bytes) {
  // Growth is by a fixed amount, not doubling: capacity 8192 with Grow(8192) gives 16384.
  const int32_t size = capacity + bytes;
  auto grown = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  if (storage && length > 0) std::memcpy(grown.get(), storage.get(), static_cast<size_t>(length));
  storage = std::move(grown);
  capacity = size;
  if (length > 0) storage[length] = '\0';
}

CCustomWorkSocket::CCustomWorkSocket() {
  messages_.SetLock(&message_lock_);
}

CCustomWorkSocket::~CCustomWorkSocket() {
  messages_.Flush();
  // Each message still queued is deleted as its unique_ptr leaves the loop body.
  for (int32_t i = 0; i < messages_.Count(); ++i)
    std::unique_ptr<tagAppInternalMessage> release(messages_[i]);
  messages_.Clear();
}

void CCustomWorkSocket::Disconnected() {
  intake_.Empty();
  pending_.Empty();
  CCustomSocket::Disconnected();
}

void CCustomWorkSocket::ProcessRecvBuffer(tagRecvBuffer& pending) {
  pending.Empty();
  SwapRecvBuffers();
}

void CCustomWorkSocket::OnInternalMessage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                          uint32_t, uint32_t, uint32_t, uint32_t) {}

void CCustomWorkSocket::PostInternalMessage(uint32_t number, const uint32_t (&params)[8]) {
  auto message = std::make_unique<tagAppInternalMessage>();
  message->number = number;
  std::copy(std::begin(params), std::end(params), message->params);
  messages_.Append(message.release());
}

void CCustomWorkSocket::Run() {
  // These flags describe only the current pass, so they are cleared first.
  received_in_pass_ = false;
  input_held_ = false;
  if (IsConnected()) {
    // Over the backlog the input stays in the kernel, whose full buffer
    // then stops the peer.
    if (IsSendBacklogged()) {
      input_held_ = true;
    } else {
      ReadAll();
    }
    // Checked again because a Recv inside ReadAll may have closed the socket.
    if (IsConnected()) ProcessRecvBuffer(pending_);
  }
  DrainInternalMessages();
  OnIdle();
  if (IsConnected() && sending_enabled_) {
    // last_activity_ moves only when bytes actually went out; -2 and failures leave it alone.
    if (SendPending(*this) > 0) last_activity_ = GetTick64();
  }
  if (IsConnected()) {
    released_ = false;
  } else if (!released_) {
    ReleaseResources();
    released_ = true;
  }
}

void CCustomWorkSocket::ReleaseResources() {
  intake_.Release();
  pending_.Release();
  ReleasePackets();
}

void CCustomWorkSocket::ReadAll() {
  int32_t budget = kRecvBudgetPerPass;
  for (;;) {
    // Keeps at least 8192 free bytes before a 4096-byte read, leaving room for the trailing 0.
    if (intake_.capacity - intake_.length < kRecvHeadroom) intake_.Grow(kRecvHeadroom);
    const int n = Recv(intake_.storage.get() + intake_.length, kRecvChunk, 0);
    // Peer closed (0), failure (-1) and would-block (-2) all end the read.
    if (n <= 0) return;
    intake_.length += n;
    intake_.storage[intake_.length] = '\0';
    last_activity_ = GetTick64();
    received_in_pass_ = true;
    budget -= n;
    // At 4096 bytes per read, the 1 MiB budget allows about 256 reads per pass.
    if (budget <= 0) return;
  }
}

void CCustomWorkSocket::SwapRecvBuffers() {
  // 1. Pending fully consumed: the intake becomes the pending buffer.
  if (pending_.read_pos >= pending_.length) {
    // The swap exchanges storage without copying; the old pending storage is reused as the intake.
    std::swap(intake_, pending_);
    pending_.read_pos = 0;
    intake_.Empty();
    return;
  }
  // 2. Nothing new.
  if (intake_.length == 0) return;
  // 3. Keep the unconsumed bytes at the start and append the intake.
  const int32_t left = pending_.length - pending_.read_pos;
  if (pending_.read_pos > 0)
    std::memmove(pending_.storage.get(), pending_.storage.get() + pending_.read_pos,
                 static_cast<size_t>(left));
  pending_.length = left;
  pending_.read_pos = 0;
  // Growing by at least intake_.length + 1 leaves room for the appended bytes and the trailing 0.
  if (pending_.capacity <= left + intake_.length)
    pending_.Grow(std::max(intake_.length + 1, kRecvHeadroom));
  std::memcpy(pending_.storage.get() + left, intake_.storage.get(),
              static_cast<size_t>(intake_.length));
  pending_.length += intake_.length;
  pending_.storage[pending_.length] = '\0';
  intake_.Empty();
}

void CCustomWorkSocket::DrainInternalMessages() {
  messages_.Flush();
  const int32_t count = messages_.Count();
  if (count == 0) return;
  for (int32_t i = 0; i < count; ++i) {
    std::unique_ptr<tagAppInternalMessage> message(messages_[i]);
    const uint32_t* p = message->params;
    OnInternalMessage(message->number, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  }
  // Runs after every handler, so each taken entry is removed once its message is freed.
  messages_.Truncate();
}

}  // namespace zklib::inet::socket
