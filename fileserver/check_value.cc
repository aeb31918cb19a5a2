#include "fileserver/check_value.h"

#ifdef LAUNCHER_HAVE_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#include <algorithm>

#include "zklib/os/file.h"
#include "zklib/scramble.h"
#include "zklib/stream/stream.h"

namespace fileserver {
namespace {

// Check values only read: asking for write access (as the cache's Windows
// mode 0x103 does) would make read-only files look missing on POSIX, where
// the sharing bits carry no meaning anyway.
constexpr uint32_t kModeCheckRead = zklib::stream::kOpenRead | zklib::stream::kShareRead;

constexpr int32_t kChunk = 1024;

int32_t AsSigned(uint64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Streams the file's CRC. False when the file cannot be opened or a read
// fails; `crc` then holds the CRC of what was read before.
bool StreamCrc(const std::string& path, bool scrambled, uint32_t& crc) {
  crc = 0;
  zklib::stream::CFileStream stream(path, kModeCheckRead);
  if (stream.Handle() == -1) return false;

  uint8_t buffer[kChunk];
  int32_t have = 0;
  bool first = true;  // the scrambled prefix has not been restored yet
  bool ok = true;
  for (;;) {
    const int32_t got = stream.Read(buffer + have, kChunk - have);
    if (got < 0) ok = false;
    if (got > 0) have += got;
    const bool done = got <= 0;
    // Restore the prefix over whole first bytes of the file even if the
    // first read came back short.
    if (!done && first && have < static_cast<int32_t>(zklib::kScrambledPrefix)) continue;
    if (first && scrambled && have > 0) {
      zklib::ScrambleBuffer(buffer, std::min<size_t>(have, zklib::kScrambledPrefix));
    }
    if (have > 0) first = false;
    crc = Crc32(crc, buffer, have);
    have = 0;
    if (done) break;
  }
  return ok;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
#ifdef LAUNCHER_HAVE_LIBDEFLATE
  return libdeflate_crc32(crc, data, size);
#else
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
#endif
}

CheckKind ClassifyPath(std::string_view path, const std::optional<std::string>& suffix_list) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return CheckKind::kZero;
  const std::string_view extension = file.substr(dot + 1);
  if (suffix_list && suffix_list->find(extension) != std::string::npos) return CheckKind::kCrc;
  return CheckKind::kSize;
}

int32_t CheckValueOfBuffer(CheckKind kind, const void* data, size_t size) {
  switch (kind) {
    case CheckKind::kZero:
      return 0;
    case CheckKind::kCrc:
      return size == 0 ? 0 : AsSigned(Crc32(0, data, size));
    case CheckKind::kSize:
      return AsSigned(size);
  }
  return 0;
}

int32_t ComputeFileCheckValue(const std::string& path, CheckKind kind, bool scrambled) {
  switch (kind) {
    case CheckKind::kZero:
      return 0;
    case CheckKind::kCrc: {
      uint32_t crc = 0;
      StreamCrc(path, scrambled, crc);
      return AsSigned(crc);
    }
    case CheckKind::kSize: {
      zklib::stream::CFileStream stream(path, kModeCheckRead);
      if (stream.Handle() == -1) return -1;
      const int64_t size = stream.GetSize();
      return size < 0 ? -1 : AsSigned(size);
    }
  }
  return 0;
}

std::optional<int32_t> ComputeFileCheckValueStrict(const std::string& path, CheckKind kind,
                                                   bool scrambled) {
  switch (kind) {
    case CheckKind::kZero:
      return 0;
    case CheckKind::kCrc: {
      uint32_t crc = 0;
      if (!StreamCrc(path, scrambled, crc)) return std::nullopt;
      return AsSigned(crc);
    }
    case CheckKind::kSize: {
      zklib::stream::CFileStream stream(path, kModeCheckRead);
      if (stream.Handle() == -1) return std::nullopt;
      const int64_t size = stream.GetSize();
      if (size < 0) return std::nullopt;
      return AsSigned(size);
    }
  }
  return std::nullopt;
}

CacheResult ReadCacheFile(const std::string& path, CheckKind kind, int32_t expected, bool scrambled,
                          std::vector<uint8_t>& bytes, size_t max_size) {
  zklib::stream::CFileStream stream(path, kModeCheckRead);
  if (stream.Handle() == -1) return CacheResult::kMissing;
  // A directory or device at the cache path is no cached file.
  if (!zklib::os::IsRegularFile(stream.Handle())) return CacheResult::kMissing;
  const int64_t size = stream.GetSize();
  if (size < 0 || static_cast<uint64_t>(size) > max_size) return CacheResult::kUnreadable;

  // Values that do not depend on the content are settled before reading.
  if (kind == CheckKind::kSize && AsSigned(size) != expected) return CacheResult::kMismatch;
  if (kind == CheckKind::kZero && expected != 0) return CacheResult::kMismatch;

  bytes.resize(static_cast<size_t>(size));
  size_t read = 0;
  while (read < bytes.size()) {
    const auto want = static_cast<int32_t>(std::min<size_t>(bytes.size() - read, 1 << 20));
    const int32_t got = stream.Read(bytes.data() + read, want);
    if (got <= 0) return CacheResult::kUnreadable;
    read += static_cast<size_t>(got);
  }
  if (scrambled) {
    zklib::ScrambleBuffer(bytes.data(), std::min(bytes.size(), zklib::kScrambledPrefix));
  }
  if (CheckValueOfBuffer(kind, bytes.data(), bytes.size()) != expected) {
    return CacheResult::kMismatch;
  }
  return CacheResult::kHit;
}

}  // namespace fileserver
