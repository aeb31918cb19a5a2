#include "http/cache_file_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <system_error>

#include "zklib/log.h"
#include "zklib/os/file.h"
#include "zklib/scramble.h"
#include "zklib/stream/directory.h"
#include "zklib/stream/stream.h"

namespace http_detail {
namespace {

std::atomic<uint32_t> g_temp_sequence{0};

// Size of the scrambled copy of a body's start (on the stack; at least the
// scrambled prefix).
constexpr size_t kFirstBlockBytes = 16 * 1024;
static_assert(kFirstBlockBytes >= zklib::kScrambledPrefix);

// Closes and, unless kept, removes a temporary file.
class TempFile {
 public:
  TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TempFile() {
    if (fd_ >= 0) zklib::os::CloseFile(fd_);
    if (!kept_) zklib::os::RemoveFile(path_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return zklib::os::CloseFile(fd) == 0;
  }
  void Keep() { kept_ = true; }

 private:
  int fd_;
  std::string path_;
  bool kept_ = false;
};

// A fresh file next to `path`; O_CREAT with O_EXCL never reuses or follows
// an existing name, a link included. The name starts with "." so it does
// not look like a resource.
std::string TempName(const std::string& directory, const std::string& name) {
  return directory + "." + name.substr(0, kTempNameBytes) + "." +
         std::to_string(zklib::os::ProcessId()) + "-" +
         std::to_string(g_temp_sequence.fetch_add(1)) + ".tmp";
}

int CreateTempFile(const std::string& directory, const std::string& name, std::string* temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *temp = TempName(directory, name);
    const int fd = zklib::os::OpenFile(*temp, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(zklib::stream::CHandleStream& stream, const uint8_t* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    const auto chunk = static_cast<int32_t>(std::min<size_t>(size - written, INT32_MAX));
    const int32_t n = stream.Write(data + written, chunk);
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// The body with its prefix scrambled, leaving the body untouched: the first
// block goes through a scrambled copy (a small file in one write), the rest
// straight from the body.
bool WriteScrambled(int fd, const std::vector<uint8_t>& body) {
  zklib::stream::CHandleStream stream(fd);
  std::array<uint8_t, kFirstBlockBytes> first;
  const size_t head = std::min(body.size(), first.size());
  std::copy_n(body.begin(), head, first.begin());
  zklib::ScrambleBuffer(first.data(), std::min(head, zklib::kScrambledPrefix));
  return WriteAll(stream, first.data(), head) &&
         WriteAll(stream, body.data() + head, body.size() - head);
}

// Set once unnamed files turn out not to work here; named temporary files
// are used from then on.
std::atomic<bool> g_unnamed_unusable{false};

struct UnnamedResult {
  enum Outcome { kStored, kFailed, kUnusable } outcome;
  int error;
};

// Writes `body` into the unnamed file `fd` (closed here) and names it
// `path`. An existing file is replaced: the new one is named with a
// temporary name first and renamed over it. kUnusable when the file could
// not be named for a reason of the system's (nothing is left behind).
UnnamedResult StoreUnnamed(int fd, const std::string& directory, const std::string& name,
                           const std::string& path, const std::vector<uint8_t>& body) {
  TempFile unnamed(fd, std::string());
  unnamed.Keep();  // nothing named to remove
  errno = 0;
  if (!WriteScrambled(fd, body)) return {UnnamedResult::kFailed, errno != 0 ? errno : EIO};
  if (zklib::os::LinkUnnamedFile(fd, path)) return {UnnamedResult::kStored, 0};
  if (errno != EEXIST) return {UnnamedResult::kUnusable, errno};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp_path = TempName(directory, name);
    if (!zklib::os::LinkUnnamedFile(fd, temp_path)) {
      if (errno == EEXIST) continue;
      return {UnnamedResult::kFailed, errno != 0 ? errno : EIO};
    }
    if (zklib::os::RenameReplacing(temp_path, path)) return {UnnamedResult::kStored, 0};
    const int code = errno != 0 ? errno : EIO;
    zklib::os::RemoveFile(temp_path);
    return {UnnamedResult::kFailed, code};
  }
  return {UnnamedResult::kFailed, EEXIST};
}

}  // namespace

bool WriteCacheFile(const std::string& path, const std::vector<uint8_t>& body, int* error) {
  int ignored = 0;
  int& reason = error ? *error : ignored;
  reason = 0;
  // The reason is taken right after the call that failed, before the
  // temporary file's clean-up can change errno.
  auto fail = [&reason](int code) {
    reason = code != 0 ? code : EIO;
    return false;
  };
  const size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return fail(EINVAL);

  // The folder is usually there already: it is made (part by part) only
  // when a file cannot be created for want of it.
  auto make_folder = [&directory]() {
    errno = 0;
    if (zklib::stream::CreateDirectoryPath(directory)) return 0;
    return errno != 0 ? errno : ENOTDIR;  // a part of the path that is a file sets no errno
  };

  if (!g_unnamed_unusable.load(std::memory_order_relaxed)) {
    int fd = zklib::os::OpenUnnamedFile(directory);
    if (fd < 0 && errno == ENOENT && !directory.empty()) {
      if (const int code = make_folder()) return fail(code);
      fd = zklib::os::OpenUnnamedFile(directory);
    }
    if (fd >= 0) {
      const UnnamedResult result = StoreUnnamed(fd, directory, name, path, body);
      if (result.outcome == UnnamedResult::kStored) return true;
      if (result.outcome == UnnamedResult::kFailed) return fail(result.error);
    } else if (errno != ENOSYS) {
      return fail(errno);  // a named file would fail the same way
    }
    g_unnamed_unusable.store(true, std::memory_order_relaxed);
  }

  std::string temp_path;
  int fd = CreateTempFile(directory, name, &temp_path);
  if (fd < 0 && errno == ENOENT && !directory.empty()) {
    if (const int code = make_folder()) return fail(code);
    fd = CreateTempFile(directory, name, &temp_path);
  }
  if (fd < 0) return fail(errno);
  TempFile temp(fd, temp_path);

  errno = 0;
  if (!WriteScrambled(temp.fd(), body)) return fail(errno);
  if (!temp.Close()) return fail(errno);
  if (!zklib::os::RenameReplacing(temp.path(), path)) return fail(errno);
  temp.Keep();
  return true;
}

void StoreCacheFile(const CacheWriter& writer, const std::string& path,
                    const std::vector<uint8_t>& body) {
  int error = 0;
  const bool stored = writer ? writer(path, body, &error) : WriteCacheFile(path, body, &error);
  if (!stored) {
    zklib::LogMessage(zklib::kLogError, "cache file %s not stored: %s", path.c_str(),
                      std::error_code(error, std::generic_category()).message().c_str());
  }
}

bool IsCacheTempName(std::string_view file_name, long* pid) {
  // "." NAME "." PID "-" SEQ ".tmp", NAME not empty.
  constexpr std::string_view kSuffix = ".tmp";
  if (file_name.size() < 1 + 1 + 1 + 3 + kSuffix.size() || file_name.front() != '.' ||
      !file_name.ends_with(kSuffix)) {
    return false;
  }
  const std::string_view rest = file_name.substr(0, file_name.size() - kSuffix.size());
  const size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot < 2) return false;
  const std::string_view numbers = rest.substr(dot + 1);
  const size_t dash = numbers.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == numbers.size()) return false;
  auto digits = [](std::string_view text) {
    return text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(numbers.substr(0, dash)) || !digits(numbers.substr(dash + 1))) return false;
  if (pid) *pid = std::stol(std::string(numbers.substr(0, dash)));
  return true;
}

}  // namespace http_detail
