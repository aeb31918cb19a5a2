#pragma once
// The few file-system calls the core makes, over POSIX (file-posix.cc) or
// Windows (file-win32.cc). Paths are UTF-8 on every system; descriptors are
// C runtime descriptors. Failures return -1 or false and leave the reason
// in errno.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace zklib::os {

// open(2) flags (O_RDONLY … O_EXCL from <fcntl.h>). The descriptor is never
// inherited by child processes and, on Windows, reads and writes bytes
// unchanged. Returns the descriptor or -1.
int OpenFile(const std::string& path, int flags, int mode = 0644);
int CloseFile(int fd);
// Bytes read or written (a short count is possible), -1 on failure; EINTR is
// retried.
int64_t ReadFile(int fd, void* buffer, size_t count);
int64_t WriteFile(int fd, const void* buffer, size_t count);
// 64-bit positions on every system; whence is SEEK_SET, SEEK_CUR or SEEK_END.
int64_t SeekFile(int fd, int64_t offset, int whence);
bool ResizeFile(int fd, int64_t size);
// Flushes the file's data to the disk.
bool SyncFile(int fd);
// True when the open descriptor is a regular file.
bool IsRegularFile(int fd);

// What a path names, links followed.
enum class PathKind { kMissing, kFile, kDirectory, kOther };
PathKind GetPathKind(const std::string& path);

// A new file without a name in `directory`, open for writing: no one sees
// it until LinkUnnamedFile names it, and a crash leaves nothing behind.
// -1 with errno ENOSYS where the system or the file system has no such
// files (ENOENT: the directory is missing).
int OpenUnnamedFile(const std::string& directory);
// Names the unnamed file open as `fd` `path`; EEXIST when `path` exists,
// which is never replaced.
bool LinkUnnamedFile(int fd, const std::string& path);
// Moves `from` onto `to`, replacing an existing `to` in one step.
bool RenameReplacing(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Creates one directory (0755 where modes exist); an existing one fails
// with EEXIST.
bool MakeDirectory(const std::string& path);

// The system's text for an errno value or, on Windows, a Winsock code
// (WSAE…, 10000 and up, which the socket layer reports), without a trailing
// full stop.
std::string ErrorText(int code);

// The local calendar time of `time` (files' dates), thread-safe.
bool LocalTime(std::time_t time, std::tm* result);

// This process's id, and whether a process with the given id still exists.
long ProcessId();
bool ProcessExists(long pid);

}  // namespace zklib::os
