#pragma once
// CCustomWorkSocket: a non-blocking socket driven by repeated work passes.
//
// A pass (Run) reads everything available into the intake buffer, hands the
// pending buffer to ProcessRecvBuffer, drains posted messages, calls OnIdle
// and sends queued packets. Bytes read in one pass become the pending
// buffer when the parser calls SwapRecvBuffers, so they are parsed in the
// next pass, never in the same one.
//
// Everything except PostInternalMessage and the packet pool's GetPacket and
// QueuePacket belongs to the data thread that runs the passes.

#include <cstdint>
#include <memory>

#include "zklib/container/lists.h"
#include "zklib/inet/socket/app_internal_message.h"
#include "zklib/inet/socket/custom_socket.h"
#include "zklib/inet/socket/send_packet_pool.h"
#include "zklib/sync/lock.h"

namespace zklib::inet::socket {

// One receive buffer: data are [0, length) of the storage, unread data
// [read_pos, length); a 0 byte follows the data whenever there are any.
struct tagRecvBuffer {
  std::unique_ptr<char[]> storage;
  int32_t read_pos = 0;
  int32_t length = 0;
  int32_t capacity = 0;

  const char* Unread() const { return storage.get() + read_pos; }
  int32_t UnreadLength() const { return length > read_pos ? length - read_pos : 0; }
  // Grows the capacity by `bytes`, keeping content and read position.
  void Grow(int32_t bytes);
  // Length and read position back to 0; the storage stays for reuse.
  void Empty() { read_pos = length = 0; }
  // Empty, and the storage released.
  void Release() {
    storage.reset();
    read_pos = length = capacity = 0;
  }
};

class CCustomWorkSocket : public CCustomSocket, public CSendPacketPool {
 public:
  // Reads ask for this much at a time, with at least kRecvHeadroom bytes of
  // receive storage free before each read.
  static constexpr int32_t kRecvChunk = 4096;
  static constexpr int32_t kRecvHeadroom = 8192;
  // At most this much is read in one pass; the rest stays in the kernel
  // until the next pass, so a peer that keeps sending cannot hold the data
  // thread or grow the intake without bound.
  static constexpr int32_t kRecvBudgetPerPass = 1 << 20;
  // While this many reply bytes wait to be sent, the connection's input is
  // left unread (and its parser stops taking requests), so a peer that asks
  // and never reads holds at most this much plus one reply.
  static constexpr int64_t kMaxQueuedBytes = 4 << 20;

  CCustomWorkSocket();
  ~CCustomWorkSocket() override;

  // Empties both receive buffers, then calls OnDisconnected.
  void Disconnected() override;

  // Consumes data of the pending buffer. The default discards them and
  // takes the next pass's data in (SwapRecvBuffers).
  virtual void ProcessRecvBuffer(tagRecvBuffer& pending);
  virtual void OnInternalMessage(uint32_t number, uint32_t p1, uint32_t p2, uint32_t p3,
                                 uint32_t p4, uint32_t p5, uint32_t p6, uint32_t p7, uint32_t p8);
  // Called once per pass, connected or not.
  virtual void OnIdle() {}
  // One work pass. A connection found closed at its end releases its
  // buffers and packets (ReleaseResources).
  virtual void Run();
  // Frees what a closed connection no longer needs: both receive buffers'
  // storage and every packet. Subclasses that hold more add to it.
  virtual void ReleaseResources();

  // Queues a message for the next pass. Thread: any.
  void PostInternalMessage(uint32_t number, const uint32_t (&params)[8]);

  // True when the last pass read data that the next pass will parse, so the
  // data thread must not wait before it.
  bool ReceivedInLastPass() const { return received_in_pass_; }
  // True while more reply bytes than the limit wait to be sent: input is
  // then neither read nor parsed.
  bool IsSendBacklogged() const { return QueuedBytes() >= max_queued_bytes_; }
  // True when input was left unparsed or unread because of the backlog;
  // once the backlog is gone the next pass must not wait for new input.
  bool HasHeldInput() const { return input_held_; }
  void SetMaxQueuedBytes(int64_t bytes) { max_queued_bytes_ = bytes; }
  uint64_t GetLastActivity() const { return last_activity_; }
  void SetSendingEnabled(bool enabled) { sending_enabled_ = enabled; }
  bool IsSendingEnabled() const { return sending_enabled_; }

 protected:
  // Reads everything available (up to the per-pass budget) into the intake.
  void ReadAll();
  // Moves the intake behind the unconsumed pending data; see the .cc.
  void SwapRecvBuffers();
  tagRecvBuffer& IntakeBuffer() { return intake_; }
  tagRecvBuffer& PendingBuffer() { return pending_; }
  // For parsers: input was left for later because of the send backlog.
  void NoteInputHeld() { input_held_ = true; }

  uint64_t last_activity_ = 0;

 private:
  void DrainInternalMessages();

  tagRecvBuffer intake_;
  tagRecvBuffer pending_;
  sync::lock::CCSLock message_lock_;
  container::CQueueList<tagAppInternalMessage*> messages_;
  bool sending_enabled_ = true;
  bool received_in_pass_ = false;
  bool input_held_ = false;
  bool released_ = false;
  int64_t max_queued_bytes_ = kMaxQueuedBytes;
};

}  // namespace zklib::inet::socket
