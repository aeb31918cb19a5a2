/*
 * Opens a file read-only and maps its whole length privately into memory. Every failure after the
 * FileMapping exists returns null. Dropping the unique_ptr then runs the destructor, which unmaps
 * any view and closes the descriptor already stored. An empty file keeps no view, because mmap
 * refuses a zero length.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zklib/os/file_mapping.h"

namespace zklib::os {

std::unique_ptr<FileMapping> FileMapping::Open(const std::string& path, Error* error) {
  std::unique_ptr<FileMapping> mapping(new FileMapping);
  auto fail = [error](Error reason) {
    *error = reason;
    return nullptr;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error::kOpen);
  mapping->file_ = fd;
  struct stat info {};
  // Directories, pipes and other non-regular files are refused with kNotAFile before their size is
  // used.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail(Error::kNotAFile);
  mapping->size_ = static_cast<size_t>(info.st_size);
  if (mapping->size_ > 0) {
    void* view = ::mmap(nullptr, mapping->size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) return fail(Error::kMap);
    mapping->view_ = view;
  }
  *error = Error::kNone;
  return mapping;
}

FileMapping::~FileMapping() {
  if (view_ != nullptr) ::munmap(view_, size_);
  if (file_ >= 0) ::close(static_cast<int>(file_));
}

}  // namespace zklib::os
