#pragma once
// Check values of resource files: what the hash dictionary stores for each
// name and what a cached or downloaded file is compared with.
//
// A file whose extension is listed in the suffix list is checked by the
// CRC-32 of its plain content (zlib's crc32 from 0, read as signed 32-bit);
// any other file by its size (low 32 bits); a file name without "." has the
// value 0. "Listed" is a substring test on the list text, so "sw" counts as
// listed when the list holds "swf". Cached resources are stored with their
// first bytes scrambled (zklib::ScrambleBuffer); readers restore them before
// computing.
//
// Everything here is stateless and may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fileserver {

// The list of checksummed extensions, e.g. "cbp,swf,zip,txt,dat".
inline constexpr std::string_view kDefaultSuffixList = "cbp,swf,zip,txt,dat";

// How a path's check value is computed.
enum class CheckKind {
  kZero,  // the file name has no ".": the value is 0
  kCrc,   // listed extension: CRC-32 of the plain content
  kSize,  // unlisted extension: the size in bytes
};

// The extension is the text after the last "." of the path's final
// component ("/" or "\\" separated), so the value of a cached file does not
// depend on dots in the cache directory's own path. `suffix_list` nullopt
// means no list: nothing is listed.
CheckKind ClassifyPath(std::string_view path, const std::optional<std::string>& suffix_list);

// The CRC-32 of zlib's crc32 (polynomial 0xEDB88820 reflected, initial
// and final inversion): continues `crc` over the bytes; 0 starts a new
// one. libdeflate's carry-less multiply version where the build has it.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// Check value of bytes held in memory.
int32_t CheckValueOfBuffer(CheckKind kind, const void* data, size_t size);

// Check value of a file, streamed in 1024-byte chunks. With `scrambled` the
// first min(size, 256) bytes are restored before they enter the CRC. A file
// that cannot be opened gives 0 for kCrc (the CRC of no data) and -1 for
// kSize; a read failure ends the CRC where it happened. Neither normally
// equals a dictionary value, so the caller fetches the file again.
int32_t ComputeFileCheckValue(const std::string& path, CheckKind kind, bool scrambled);

// Like ComputeFileCheckValue, but nullopt when the file cannot be opened or
// read to its end; for tools that must not publish a wrong value.
std::optional<int32_t> ComputeFileCheckValueStrict(const std::string& path, CheckKind kind,
                                                   bool scrambled);

// Outcome of reading a cached resource for serving.
enum class CacheResult {
  kHit,              // the check value matches; the bytes are the plain content
  kNotInDictionary,  // the dictionary has no value for the name
  kMissing,          // no regular file there, or it cannot be opened
  kUnreadable,       // the file cannot be read whole, or exceeds the size limit
  kMismatch,         // the file's check value differs from the dictionary's
};

// Largest cached file ReadCacheFile accepts by default: the reply that
// carries it has a 32-bit size field.
inline constexpr size_t kMaxCachedFileSize = 0x7fffffff;

// One pass over a cached resource: reads the whole file at `path` into
// `bytes` (resized to the file's size; capacity is reused across calls),
// restores the scrambled prefix when `scrambled`, and computes the check
// value of those same bytes, compared with `expected`. For kSize the size
// is compared before anything is read. Only on kHit does `bytes` hold the
// file's plain content; otherwise its content is unspecified.
CacheResult ReadCacheFile(const std::string& path, CheckKind kind, int32_t expected, bool scrambled,
                          std::vector<uint8_t>& bytes, size_t max_size = kMaxCachedFileSize);

}  // namespace fileserver
