/*
 * Builds text for desktop entries and writes whole files. QuoteExecArgument first applies
 * Exec-line quoting and then EscapeDesktopValue to the result, so the two escape layers stack.
 * WriteFileAtomically creates a uniquely named hidden temporary in the target's directory. It
 * writes and fsyncs the temporary, closes it and renames it over the target. On any failure it
 * removes the temporary.
 */
#include "platform/desktop_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

// Hidden, so that a file manager showing the folder never lists it.
std::string TemporaryPathFor(const std::string& path, unsigned attempt) {
  // The process id, the process-wide counter and the attempt number keep names apart across
  // threads and processes; "/a/b.desktop" becomes "/a/.b.desktop.<pid>.<n>.<attempt>.tmp".
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  // A path without a slash yields a temporary in the current directory.
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%u.%u.tmp", static_cast<long>(::getpid()),
                counter.fetch_add(1, std::memory_order_relaxed), attempt);
  return dir + "." + name + suffix;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may write only part of the text; the written prefix is dropped and the loop goes on.
    // EINTR retries with nothing dropped.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string EscapeDesktopValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string QuoteExecArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // Shell-level escaping inside the double quotes: `a"b` becomes `"a\"b"`.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A percent sign is doubled so it is not read as a field code: `50%` becomes `"50%%"`.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The key-file escape runs over the already quoted text, so each backslash added above is
  // written twice.
  return EscapeDesktopValue(quoted);
}

bool WriteFileAtomically(const std::string& path, std::string_view text, mode_t mode) {
  std::string temp;
  int fd = -1;
  // O_EXCL: never write through a file or link someone else put there.
  for (unsigned attempt = 0; fd < 0 && attempt < 16; ++attempt) {
    temp = TemporaryPathFor(path, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // EEXIST tries the next name, with up to 16 attempts; any other open error gives up at once.
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // fsync comes before the rename, so the name never points at contents that are not yet on disk.
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  // Short-circuiting means the rename is tried only when the write and the close both succeeded.
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
