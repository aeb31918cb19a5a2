/*
 * Writes a whole file by creating a uniquely named temporary beside it, writing and syncing it,
 * then renaming it over the target.
 */
#include "fileserver/file_write.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>

#include "zklib/os/file.h"

namespace fileserver {
namespace {

// Loops because a write may store fewer bytes than asked; a negative result fails the whole write.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const int64_t n = zklib::os::WriteFile(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  // Up to 16 names are tried while one already exists; any other open error fails at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp =
        path + ".tmp." + std::to_string(zklib::os::ProcessId()) + "." + std::to_string(counter++);
    fd = zklib::os::OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = WriteAll(fd, static_cast<const char*>(data), size) && zklib::os::SyncFile(fd);
  // Closed even when writing failed; a failed close also fails the call.
  ok = zklib::os::CloseFile(fd) == 0 && ok;
  ok = ok && zklib::os::RenameReplacing(temp, path);
  if (!ok) zklib::os::RemoveFile(temp);
  return ok;
}

}  // namespace fileserver
