/*
 * Builds, moves and lets go of file ranges. A range either owns its descriptor, which Reset
 * closes, or holds a SharedFile, whose destructor closes it once the last holder drops it. Release
 * hands out only an owned descriptor.
 */
#include "zklib/inet/socket/file_range.h"

#include "zklib/os/file.h"

namespace zklib::inet::socket {

FileRange::FileRange(int fd, int64_t offset, int64_t length)
    : fd_(fd), offset_(offset), remaining_(length > 0 ? length : 0) {}

SharedFile::~SharedFile() {
  if (fd_ != -1) os::CloseFile(fd_);
}

FileRange::FileRange(std::shared_ptr<const SharedFile> file, int64_t offset, int64_t length)
    : fd_(file ? file->Fd() : -1),
      shared_(std::move(file)),
      offset_(offset),
      remaining_(fd_ != -1 && length > 0 ? length : 0) {}

FileRange& FileRange::operator=(FileRange&& other) noexcept {
  if (this != &other) {
    // Reset first lets go of this range's own file. The source is then left with fd -1 and nothing
    // remaining, so its destructor closes nothing.
    Reset();
    fd_ = std::exchange(other.fd_, -1);
    shared_ = std::move(other.shared_);
    offset_ = std::exchange(other.offset_, 0);
    remaining_ = std::exchange(other.remaining_, 0);
  }
  return *this;
}

void FileRange::Reset() {
  if (shared_)
    shared_.reset();
  else if (fd_ != -1)
    os::CloseFile(fd_);
  fd_ = -1;
  offset_ = remaining_ = 0;
}

int FileRange::Release() {
  // A shared descriptor is never handed out, since other holders still use it: the caller gets -1
  // and the reference is dropped.
  const int fd = shared_ ? -1 : fd_;
  shared_.reset();
  fd_ = -1;
  offset_ = remaining_ = 0;
  return fd;
}

}  // namespace zklib::inet::socket
