#pragma once
// Stores a downloaded body in the resource cache.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace http_detail {

// Writes `body` to `path` with its first min(size, 256) bytes passed through
// ScrambleBuffer (the cache's file format). Missing directories of the
// folder part are created first. The data goes to a new file in the same
// directory that has no name yet (where the system has such files) or a
// temporary name, and it takes `path` only when complete (an existing file
// is replaced by a rename), so readers never see half a file and a failed
// write leaves nothing behind; a link at `path` is replaced, never written
// through. The body itself is left as it is (others may be reading it).
// Returns false when nothing was stored, with the reason (an errno value)
// in *error when given. Thread: any.
//
// The temporary file is named ".NAME.PID-SEQ.tmp" (NAME cut to
// kTempNameBytes so the whole name stays within the file system's limit);
// a process killed while writing leaves it behind, and
// IsCacheTempName recognises it for the clean-up at start-up.
bool WriteCacheFile(const std::string& path, const std::vector<uint8_t>& body,
                    int* error = nullptr);

// A client's way of storing a body: WriteCacheFile's signature (tests hold
// or watch the writes with their own).
using CacheWriter =
    std::function<bool(const std::string& path, const std::vector<uint8_t>& body, int* error)>;

// Stores `body` at `path` through `writer` (WriteCacheFile when empty). A
// file that cannot be stored (a full disk, say) is skipped and logged once
// with the reason: the next request for it fetches it again. Thread: any.
void StoreCacheFile(const CacheWriter& writer, const std::string& path,
                    const std::vector<uint8_t>& body);

inline constexpr size_t kTempNameBytes = 200;

// True when `file_name` (no directory) has the form of this writer's
// temporary files; *pid is the writer's process id.
bool IsCacheTempName(std::string_view file_name, long* pid);

}  // namespace http_detail
