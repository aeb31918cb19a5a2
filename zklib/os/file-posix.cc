/*
 * POSIX versions of the os file calls, mostly thin wrappers that turn system results into -1 or
 * false and leave errno as the system set it. Open, read and write are retried when a signal
 * interrupts them, and every descriptor is opened close-on-exec. OpenUnnamedFile and
 * LinkUnnamedFile work as a pair. The first creates an O_TMPFILE file with no name, and the second
 * names it through its /proc/self/fd entry. The kernel's several refusals of unnamed files are all
 * reported as ENOSYS.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "zklib/os/file.h"

namespace zklib::os {

int OpenFile(const std::string& path, int flags, int mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int CloseFile(int fd) {
  return ::close(fd);
}

int64_t ReadFile(int fd, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t WriteFile(int fd, const void* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::write(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t SeekFile(int fd, int64_t offset, int whence) {
  // lseek takes and returns off_t; the assertion keeps offsets beyond 2 GiB from being cut short
  // on builds without a 64-bit off_t.
  static_assert(sizeof(off_t) == 8, "large-file offsets are required");
  const off_t result = ::lseek(fd, offset, whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

bool ResizeFile(int fd, int64_t size) {
  return ::ftruncate(fd, size) == 0;
}

bool SyncFile(int fd) {
  return ::fsync(fd) == 0;
}

bool IsRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

PathKind GetPathKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  if (S_ISREG(info.st_mode)) return PathKind::kFile;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

int OpenUnnamedFile(const std::string& directory) {
#ifdef O_TMPFILE
  // An empty directory means the current one; O_TMPFILE must be combined with write access.
  const int fd = OpenFile(directory.empty() ? "." : directory, O_WRONLY | O_TMPFILE, 0644);
  // Kernels and file systems without unnamed files refuse in these ways.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) errno = ENOSYS;
  return fd;
#else
  errno = ENOSYS;
  return -1;
#endif
}

bool LinkUnnamedFile(int fd, const std::string& path) {
  // linkat(AT_EMPTY_PATH) needs a privilege; the descriptor's entry in
  // /proc does not.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // AT_SYMLINK_FOLLOW makes linkat link the file the /proc entry points at rather than the entry
  // itself; an existing target makes it fail with EEXIST.
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0;
}

std::string ErrorText(int code) {
  char buffer[256];
  // GNU strerror_r returns the text (possibly not in our buffer).
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  std::string result = text ? text : "";
  while (!result.empty() && (result.back() == '.' || result.back() == '\n')) result.pop_back();
  return result;
}

bool LocalTime(std::time_t time, std::tm* result) {
  return ::localtime_r(&time, result) != nullptr;
}

long ProcessId() {
  return static_cast<long>(::getpid());
}

bool ProcessExists(long pid) {
  // pid 0 and negative values would address process groups in kill, so they are refused first;
  // signal 0 only checks, it sends nothing.
  if (pid <= 0) return false;
  // EPERM: it exists, under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace zklib::os
