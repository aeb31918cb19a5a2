#include "zklib/inet/socket/file_range.h"

#include "zklib/os/file.h"

namespace zklib::inet::socket {

FileRange::FileRange(int fd, int64_t offset, int64_t length)
    : fd_(fd), offset_(offset), remaining_(length > 0 ? length : 0) {}

FileRange& FileRange::operator=(FileRange&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = std::exchange(other.fd_, -1);
    offset_ = std::exchange(other.offset_, 0);
    remaining_ = std::exchange(other.remaining_, 0);
  }
  return *this;
}

void FileRange::Reset() {
  if (fd_ != -1) os::CloseFile(fd_);
  fd_ = -1;
  offset_ = remaining_ = 0;
}

}  // namespace zklib::inet::socket
