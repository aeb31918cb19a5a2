#pragma once
// FileRange: bytes [offset, offset + length) of an open file, to be sent
// by the kernel (sendfile) after a packet's own bytes. It owns the
// descriptor: while the range waits in a send queue the file stays open,
// so a cache file replaced by rename meanwhile is still sent as it was.
// Closed when the range is sent, dropped or replaced. Move-only; used by
// whichever thread owns the packet it is attached to.

#include <cstdint>
#include <utility>

namespace zklib::inet::socket {

class FileRange {
 public:
  FileRange() = default;
  // Takes `fd` (closed by this object, also when the range is empty).
  FileRange(int fd, int64_t offset, int64_t length);
  ~FileRange() { Reset(); }
  FileRange(FileRange&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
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
  // Closes the file; the range becomes empty.
  void Reset();
  // Hands the descriptor over (the caller closes it); the range becomes
  // empty.
  int Release() {
    offset_ = remaining_ = 0;
    return std::exchange(fd_, -1);
  }

 private:
  int fd_ = -1;
  int64_t offset_ = 0;
  int64_t remaining_ = 0;
};

}  // namespace zklib::inet::socket
