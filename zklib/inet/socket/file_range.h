#pragma once
// FileRange: bytes [offset, offset + length) of an open file, to be sent
// by the kernel (sendfile) after a packet's own bytes. It owns the
// descriptor, or shares it (SharedFile): while the range waits in a send
// queue the file stays open, so a cache file replaced by rename meanwhile
// is still sent as it was. Let go of when the range is sent, dropped or
// replaced. Move-only; used by whichever thread owns the packet it is
// attached to. Ranges never move a descriptor's file position.

#include <cstdint>
#include <memory>
#include <utility>

namespace zklib::inet::socket {

// An open file kept by several holders (ranges in send queues, a cache of
// open files), closed when the last one lets go. Immutable, so holders on
// different threads need no lock.
class SharedFile {
 public:
  // Takes `fd`.
  explicit SharedFile(int fd) : fd_(fd) {}
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  int Fd() const { return fd_; }

 private:
  const int fd_;
};

class FileRange {
 public:
  FileRange() = default;
  // Takes `fd` (closed by this object, also when the range is empty).
  FileRange(int fd, int64_t offset, int64_t length);
  // Holds `file` open until the range is let go of; null: an empty range.
  FileRange(std::shared_ptr<const SharedFile> file, int64_t offset, int64_t length);
  ~FileRange() { Reset(); }
  FileRange(FileRange&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        shared_(std::move(other.shared_)),
        offset_(std::exchange(other.offset_, 0)),
        remaining_(std::exchange(other.remaining_, 0)) {}
  FileRange& operator=(FileRange&& other) noexcept;
  FileRange(const FileRange&) = delete;
  FileRange& operator=(const FileRange&) = delete;

  int Fd() const { return fd_; }
  // Offset of the next byte to send.
  int64_t Offset() const { return offset_; }
  int64_t Remaining() const { return remaining_; }
  bool Empty() const { return remaining_ == 0; }
  // The next n bytes were sent.
  void Advance(int64_t n) {
    offset_ += n;
    remaining_ -= n;
  }
  // Closes (or lets go of a shared) file; the range becomes empty.
  void Reset();
  // Hands an owned descriptor over (the caller closes it); the range
  // becomes empty. -1 for a shared one, which the range lets go of.
  int Release();

 private:
  int fd_ = -1;
  std::shared_ptr<const SharedFile> shared_;  // set when fd_ is shared
  int64_t offset_ = 0;
  int64_t remaining_ = 0;
};

}  // namespace zklib::inet::socket
