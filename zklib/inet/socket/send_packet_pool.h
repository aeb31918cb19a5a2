#pragma once
// CSendPacketPool: reusable send packets and the ordered send queue of one
// connection.
//
// Any thread may take a packet (GetPacket) and queue it (QueuePacket); only
// the connection's data thread sends (SendPending), trims and checks the
// queue. The send lock guards the queue's intake, the free-list lock the
// free list; the two are held together only by ClearPool.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "zklib/container/lists.h"
#include "zklib/inet/socket/data_packet.h"
#include "zklib/sync/lock.h"

namespace zklib::inet::socket {

class CCustomSocket;

class CSendPacketPool {
 public:
  // Packet records are allocated in batches of a multiple of 32.
  static constexpr int32_t kBatchStep = 32;
  // TrimPool releases the free packets' storage above this total.
  static constexpr uint64_t kTrimThreshold = 4194304;
  // While this many bytes wait to be sent the queue counts as backlogged:
  // its connection leaves input unread and its codec takes no requests, so
  // a peer that asks and never reads holds at most this much plus one
  // reply.
  static constexpr int64_t kMaxQueuedBytes = 4 << 20;

  CSendPacketPool();
  virtual ~CSendPacketPool();
  CSendPacketPool(const CSendPacketPool&) = delete;
  CSendPacketPool& operator=(const CSendPacketPool&) = delete;

  // Takes n packets into `list` and/or one into *single (when not null) from
  // the end of the free list, first adding a new batch of empty records when
  // the free list cannot serve the request. Thread: any.
  void AllocPackets(container::CBaseList<CDataPacket*>* list, int32_t n, CDataPacket** single);
  // An empty packet (content and position at the start). Thread: any.
  CDataPacket* GetPacket();
  // Hands a built packet to the send queue; an empty one (no bytes and no
  // file range) goes back to the free list. Thread: any (the data thread
  // sends it on its next pass).
  void QueuePacket(CDataPacket* packet);
  // Sends queued packets in order until one would block or fails; a packet
  // sent in part continues from the same byte on the next call. A packet's
  // file range follows its bytes (CCustomSocket::SendFile) and its file is
  // closed once sent. Returns the bytes sent by this call. Thread: data
  // thread.
  int64_t SendPending(CCustomSocket& socket);
  // Releases the storage of all free packets when together it exceeds
  // kTrimThreshold; the records stay owned by the pool until it is
  // destroyed. Thread: data thread.
  void TrimPool();
  // Releases the storage of every packet, queued or free. Called on
  // destruction. Thread: the pool's owner, with no sender running.
  void ClearPool();

  // Drops every packet, queued or free, with its storage, and the records
  // too when none is out of the pool; for a connection that has closed, so
  // that its replies do not stay in memory. Thread: data thread, with no
  // packet being built.
  void ReleasePackets();

  // True while packets wait to be sent. Thread: data thread.
  bool HasQueuedPackets();
  // Bytes queued and not yet sent, file ranges included. Thread: any.
  int64_t QueuedBytes() const { return queued_bytes_.load(std::memory_order_relaxed); }
  // Queued packets whose file range is not sent yet: each holds a file
  // open. Thread: any.
  int32_t QueuedFiles() const { return queued_files_.load(std::memory_order_relaxed); }
  // True while at least the backlog bound waits to be sent. Thread: any.
  bool IsBacklogged() const { return QueuedBytes() >= max_queued_bytes_; }
  // Thread: the owner, before the queue is used.
  void SetMaxQueuedBytes(int64_t bytes) { max_queued_bytes_ = bytes; }
  // For tests and diagnostics.
  int32_t FreePacketCount();
  int32_t AllocatedPacketCount();

 private:
  sync::lock::CCSLock send_lock_;
  sync::lock::CCSLock free_lock_;
  int32_t send_index_ = 0;
  container::CQueueList<CDataPacket*> send_queue_;
  container::CLockList<CDataPacket*> free_list_;
  // Owns every record; guarded by the free-list lock.
  std::vector<std::unique_ptr<CDataPacket[]>> batches_;
  int32_t allocated_ = 0;
  std::atomic<int64_t> queued_bytes_{0};
  std::atomic<int32_t> queued_files_{0};
  int64_t max_queued_bytes_ = kMaxQueuedBytes;
};

}  // namespace zklib::inet::socket
