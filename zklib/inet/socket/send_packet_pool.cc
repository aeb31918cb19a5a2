/*
 * Hands out pooled packet records, keeps built ones in the send queue in order and writes them to
 * a socket. Records are owned by batches_ and pass between free_list_ and send_queue_. SendPending
 * resumes at send_index_ and returns every record at once when the queue is drained. queued_bytes_
 * and queued_files_ rise in QueuePacket and fall as bytes and file ranges leave.
 */
#include "zklib/inet/socket/send_packet_pool.h"

#include <algorithm>
#include <climits>

#include "zklib/inet/socket/custom_socket.h"
#include "zklib/inet/socket/socket_headers.h"

namespace zklib::inet::socket {

using sync::lock::LockGuard;

CSendPacketPool::CSendPacketPool() {
  // Each list is bound to the lock that guards it before either is used.
  send_queue_.SetLock(&send_lock_);
  free_list_.SetLock(&free_lock_);
}

CSendPacketPool::~CSendPacketPool() {
  ClearPool();
}

void CSendPacketPool::AllocPackets(container::CBaseList<CDataPacket*>* list, int32_t n,
                                   CDataPacket** single) {
  if (n < 0 || !list) n = 0;
  const int32_t wanted = n + (single ? 1 : 0);
  if (wanted == 0) return;
  LockGuard guard(free_lock_);
  if (free_list_.Count() < wanted) {
    // The total is rounded down to a multiple of 32 after adding 32, with n counted as at least
    // 32. One single packet gives (32+1+32)/32*32 = 64 records, and n 40 with a single gives
    // 73/32*32 = 64.
    const int32_t count =
        (std::max(n, kBatchStep) + (single ? 1 : 0) + kBatchStep) / kBatchStep * kBatchStep;
    auto batch = std::make_unique<CDataPacket[]>(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      batch[i].pool_ = this;
      free_list_.Add(&batch[i]);
    }
    batches_.push_back(std::move(batch));
    allocated_ += count;
  }
  int32_t last = free_list_.Count();
  if (list && n > 0) {
    // Records are taken from the end of the free list. The last n go to the list and the one
    // before them to *single; the loop below then drops exactly those from the free list.
    list->AddRange(free_list_.Items() + last - n, n);
    last -= n;
  }
  if (single) *single = free_list_[--last];
  while (free_list_.Count() > last) free_list_.RemoveAt(free_list_.Count() - 1);
}

CDataPacket* CSendPacketPool::GetPacket() {
  CDataPacket* packet = nullptr;
  AllocPackets(nullptr, 0, &packet);
  packet->Empty();
  return packet;
}

void CSendPacketPool::QueuePacket(CDataPacket* packet) {
  if (!packet) return;
  const int64_t file_bytes = packet->file_.Remaining();
  if (packet->Size() == 0 && file_bytes == 0) {
    packet->Empty();  // closes an empty range's file
    free_list_.LockedAdd(packet);
    return;
  }
  // Sending starts at byte 0, and position_ now marks the next byte to send.
  packet->position_ = 0;
  if (file_bytes > 0) queued_files_.fetch_add(1, std::memory_order_relaxed);
  queued_bytes_.fetch_add(static_cast<int64_t>(packet->Size()) + file_bytes,
                          std::memory_order_relaxed);
  send_queue_.Append(packet);
}

int64_t CSendPacketPool::SendPending(CCustomSocket& socket) {
  send_queue_.Flush();
  int64_t total = 0;
  const int32_t count = send_queue_.Count();
  while (send_index_ < count) {
    CDataPacket* packet = send_queue_[send_index_];
    if (packet->position_ < packet->data_end_) {
      const size_t left = packet->data_end_ - packet->position_;
      // Send takes an int length, so larger content leaves in INT_MAX pieces over later calls.
      const int chunk = static_cast<int>(std::min<size_t>(left, INT_MAX));
      const int flags = packet->file_.Empty() ? 0 : kSendMoreFollows;
      const int sent = socket.Send(packet->storage_.get() + packet->position_, chunk, flags);
      // A send of nothing, or a failure, stops the walk. send_index_ and position_ keep the place
      // for the next call.
      if (sent < 1) return total;
      total += sent;
      queued_bytes_.fetch_sub(sent, std::memory_order_relaxed);
      packet->position_ += static_cast<size_t>(sent);
      if (packet->position_ < packet->data_end_) return total;
    }
    FileRange& file = packet->file_;
    if (!file.Empty()) {
      const int64_t sent = socket.SendFile(file.Fd(), file.Offset(), file.Remaining());
      if (sent < 1) return total;
      total += sent;
      queued_bytes_.fetch_sub(sent, std::memory_order_relaxed);
      file.Advance(sent);
      if (!file.Empty()) return total;
      queued_files_.fetch_sub(1, std::memory_order_relaxed);
    }
    // A fully sent packet is emptied, which closes its file, but it stays in the queue until all
    // of them are sent.
    packet->Empty();
    ++send_index_;
  }
  // Reached only when every packet counted in this call was sent. All records go back to the free
  // list together and the queue starts again.
  if (count > 0) {
    send_index_ = 0;
    {
      LockGuard guard(free_lock_);
      free_list_.AddRange(send_queue_.Items(), count);
    }
    send_queue_.Truncate();
  }
  return total;
}

void CSendPacketPool::TrimPool() {
  LockGuard guard(free_lock_);
  uint64_t held = 0;
  for (int32_t i = 0; i < free_list_.Count(); ++i) held += free_list_[i]->capacity_;
  // Sums the free packets' capacity; at or below kTrimThreshold (4 MiB) nothing is released.
  if (held <= kTrimThreshold) return;
  for (int32_t i = 0; i < free_list_.Count(); ++i) free_list_[i]->ReleaseStorage();
  free_list_.Truncate();
}

void CSendPacketPool::ReleasePackets() {
  // The send lock is taken before the free-list lock, the same order ClearPool uses.
  LockGuard send_guard(send_lock_);
  LockGuard free_guard(free_lock_);
  send_queue_.Flush();
  for (int32_t i = 0; i < send_queue_.Count(); ++i) {
    send_queue_[i]->ReleaseStorage();
    free_list_.Add(send_queue_[i]);
  }
  send_queue_.Truncate();
  send_index_ = 0;
  queued_bytes_.store(0, std::memory_order_relaxed);
  queued_files_.store(0, std::memory_order_relaxed);
  for (int32_t i = 0; i < free_list_.Count(); ++i) free_list_[i]->ReleaseStorage();
  // Records go only when every one is back: a packet taken and not queued
  // still points into its batch.
  if (free_list_.Count() == allocated_) {
    free_list_.Clear();
    batches_.clear();
    allocated_ = 0;
  }
}

void CSendPacketPool::ClearPool() {
  LockGuard send_guard(send_lock_);
  LockGuard free_guard(free_lock_);
  send_queue_.Flush();
  for (int32_t i = 0; i < send_queue_.Count(); ++i) send_queue_[i]->ReleaseStorage();
  for (int32_t i = 0; i < free_list_.Count(); ++i) free_list_[i]->ReleaseStorage();
  queued_files_.store(0, std::memory_order_relaxed);
}

bool CSendPacketPool::HasQueuedPackets() {
  // Both counts are checked, so a packet appended since SendPending last flushed still counts as
  // waiting.
  return send_queue_.Count() > 0 || send_queue_.IntakeCount() > 0;
}

int32_t CSendPacketPool::FreePacketCount() {
  LockGuard guard(free_lock_);
  return free_list_.Count();
}

int32_t CSendPacketPool::AllocatedPacketCount() {
  LockGuard guard(free_lock_);
  return allocated_;
}

}  // namespace zklib::inet::socket
