/*
 * Windows versions of the os file calls, built on wide-character system calls and C runtime
 * descriptors. Each UTF-8 path goes through Wide first, and a failed conversion leaves ENOENT or
 * EINVAL in errno. System failures are turned into errno values by FailWithSystemError. OpenFile
 * creates the handle itself with CreateFileW, picking access and disposition from the open(2)
 * flags. It then wraps the handle in a runtime descriptor, so reads, writes, seeks and closes go
 * through the runtime. The unnamed-file calls have no counterpart here and report ENOSYS.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "zklib/os/file.h"
#include "zklib/os/wide-win32.h"

namespace zklib::os {
namespace {

// A path that is not UTF-8 names nothing.
bool Wide(const std::string& path, std::wstring* wide) {
  *wide = WideFromUtf8(path);
  // WideFromUtf8 returns empty both for empty and for invalid input, so the input decides: an
  // empty path is missing, anything else is invalid.
  if (wide->empty()) errno = path.empty() ? ENOENT : EINVAL;
  return !wide->empty();
}

// Always returns false, so a caller can write "return call() || FailWithSystemError();".
bool FailWithSystemError() {
  errno = ErrnoFromSystemError(::GetLastError());
  return false;
}

// _read and _write take an unsigned count but return an int, so requests are capped at INT_MAX
// bytes; larger ones come back as a short count.
unsigned Chunk(size_t count) {
  return static_cast<unsigned>(count > INT_MAX ? INT_MAX : count);
}

}  // namespace

int OpenFile(const std::string& path, int flags, int /*mode*/) {
  std::wstring wide;
  if (!Wide(path, &wide)) return -1;
  // Only the access bits are kept; anything other than write-only or read-write keeps
  // GENERIC_READ.
  const int access_mode = flags & (O_RDONLY | O_WRONLY | O_RDWR);
  DWORD access = GENERIC_READ;
  if (access_mode == O_WRONLY) access = GENERIC_WRITE;
  if (access_mode == O_RDWR) access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  // The disposition follows open(2). O_CREAT with O_EXCL fails on an existing file, O_CREAT with
  // O_TRUNC empties or creates, O_CREAT alone opens or creates, O_TRUNC alone empties an existing
  // file, and no flag opens an existing one.
  if ((flags & O_CREAT) && (flags & O_EXCL)) {
    disposition = CREATE_NEW;
  } else if ((flags & O_CREAT) && (flags & O_TRUNC)) {
    disposition = CREATE_ALWAYS;
  } else if (flags & O_CREAT) {
    disposition = OPEN_ALWAYS;
  } else if (flags & O_TRUNC) {
    disposition = TRUNCATE_EXISTING;
  }
  // Shared for deleting too, so that a file can be replaced or removed while
  // a reader still has it open, as on POSIX. The handle is not inherited.
  HANDLE handle =
      ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    FailWithSystemError();
    return -1;
  }
  // O_APPEND passes straight through to the runtime descriptor; _O_BINARY keeps bytes from being
  // translated.
  int crt_flags = _O_BINARY | (flags & O_APPEND);
  if (access_mode == O_RDONLY) crt_flags |= _O_RDONLY;
  // On success the descriptor owns the handle, and CloseFile releases both. On failure the handle
  // is still unowned and is closed here.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), crt_flags);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

int CloseFile(int fd) {
  return ::_close(fd);
}

int64_t ReadFile(int fd, void* buffer, size_t count) {
  return ::_read(fd, buffer, Chunk(count));
}

int64_t WriteFile(int fd, const void* buffer, size_t count) {
  return ::_write(fd, buffer, Chunk(count));
}

int64_t SeekFile(int fd, int64_t offset, int whence) {
  const __int64 result = ::_lseeki64(fd, offset, whence);
  return result < 0 ? -1 : static_cast<int64_t>(result);
}

bool ResizeFile(int fd, int64_t size) {
  // _chsize_s returns its error instead of only setting errno, so it is copied into errno to keep
  // the header's rule.
  const errno_t error = ::_chsize_s(fd, size);
  if (error != 0) errno = error;
  return error == 0;
}

bool SyncFile(int fd) {
  return ::_commit(fd) == 0;
}

bool IsRegularFile(int fd) {
  struct _stat64 info {};
  return ::_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

PathKind GetPathKind(const std::string& path) {
  std::wstring wide;
  if (!Wide(path, &wide)) return PathKind::kMissing;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  // The directory bit is tested first. Device entries count as other, and everything else counts
  // as a file.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
  return PathKind::kFile;
}

int OpenUnnamedFile(const std::string&) {
  errno = ENOSYS;
  return -1;
}

bool LinkUnnamedFile(int, const std::string&) {
  errno = ENOSYS;
  return false;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  std::wstring wide_from, wide_to;
  // A failed conversion of either path leaves Wide's errno. MOVEFILE_WRITE_THROUGH returns only
  // once the move has reached the disk.
  if (!Wide(from, &wide_from) || !Wide(to, &wide_to)) return false;
  // rename() refuses an existing target on Windows.
  if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  return FailWithSystemError();
}

bool RemoveFile(const std::string& path) {
  std::wstring wide;
  if (!Wide(path, &wide)) return false;
  // A nonzero result is success; otherwise FailWithSystemError sets errno and supplies false.
  return ::DeleteFileW(wide.c_str()) || FailWithSystemError();
}

bool MakeDirectory(const std::string& path) {
  std::wstring wide;
  if (!Wide(path, &wide)) return false;
  return ::CreateDirectoryW(wide.c_str(), nullptr) || FailWithSystemError();
}

std::string ErrorText(int code) {
  std::string result;
  // Winsock codes start at WSABASEERR; smaller codes go to the C runtime.
  if (code >= WSABASEERR) {
    // A Winsock code: the C runtime knows none of them, the system's
    // message table does (in the user's language, as UTF-16).
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the pointer passed in place of a buffer, hence the cast of &text. That text must be
    // freed with LocalFree.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length > 0 && text) result = Utf8FromWide(std::wstring_view(text, length));
    if (text) ::LocalFree(text);
  } else {
    char buffer[256] = {};
    // A code strerror_s cannot describe gives an empty text.
    if (::strerror_s(buffer, sizeof buffer, code) != 0) return {};
    result = buffer;
  }
  // System messages may end in a full stop, a line break or spaces, for example "refused.\r\n";
  // all of these are stripped.
  while (!result.empty() && (result.back() == '.' || result.back() == '\n' ||
                             result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  return result;
}

bool LocalTime(std::time_t time, std::tm* result) {
  return ::localtime_s(result, &time) == 0;
}

long ProcessId() {
  return static_cast<long>(::GetCurrentProcessId());
}

bool ProcessExists(long pid) {
  if (pid <= 0) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Denied: it exists, under another user.
  if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // A process that has exited can still be opened while handles to it remain, so the exit code
  // STILL_ACTIVE is what marks it as running.
  const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

}  // namespace zklib::os
