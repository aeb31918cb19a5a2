#pragma once
// CDataPacket: one reusable send buffer of a CSendPacketPool.
//
// The content is the bytes [0, Size()). While a packet is built, Position()
// is the write position; while it is sent, the next byte to send. Records
// belong to their pool and are reused; the storage stays allocated until
// the pool trims or clears it. A packet may also carry a file range
// (AttachFile) that is sent by the kernel after its bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "zklib/inet/socket/file_range.h"

namespace zklib::inet::socket {

class CSendPacketPool;

class CDataPacket {
 public:
  CDataPacket() = default;
  CDataPacket(const CDataPacket&) = delete;
  CDataPacket& operator=(const CDataPacket&) = delete;

  const char* Data() const { return storage_.get(); }
  size_t Size() const { return data_end_; }
  size_t Capacity() const { return capacity_; }
  size_t Position() const { return position_; }
  CSendPacketPool* Pool() const { return pool_; }

  // Writes at the position, growing the storage when fewer than n bytes
  // remain after it; the content ends after the last byte written.
  void Write(const void* data, size_t n);
  // Overwrites bytes already in the content (a length placeholder); out of
  // range writes are ignored.
  void WriteAt(size_t offset, const void* data, size_t n);
  // Makes room for n bytes after the position: new size is (size + n + 256)
  // rounded down to a multiple of 256, so small writes grow in 256-byte
  // steps. Content, position and data end keep their offsets.
  void Reserve(size_t n);
  // In-place writing, for bytes that come from a read: Claim(n) makes room
  // for n bytes after the position and returns their address; Commit(k)
  // then takes the first k (at most n) of them into the content. Saves the
  // copy through a separate buffer.
  char* Claim(size_t n) {
    Reserve(n);
    return storage_.get() + position_;
  }
  void Commit(size_t n);
  // Empties the content (position and data end at the start) and closes
  // the attached file range, if any.
  void Empty() {
    position_ = data_end_ = 0;
    if (file_.Fd() != -1) file_.Reset();
  }

  // The bytes of `range` follow the content when the packet is sent,
  // without passing through this process (replaces an earlier range).
  void AttachFile(FileRange range) { file_ = std::move(range); }
  const FileRange& File() const { return file_; }

 private:
  friend class CSendPacketPool;

  void ReleaseStorage();

  std::unique_ptr<char[]> storage_;
  size_t capacity_ = 0;
  size_t position_ = 0;
  size_t data_end_ = 0;
  FileRange file_;
  CSendPacketPool* pool_ = nullptr;
};

}  // namespace zklib::inet::socket
