#pragma once
// Stores a downloaded body in the resource cache.

#include <cstdint>
#include <string>
#include <vector>

namespace http_detail {

// Writes `body` to `path` with its first min(size, 256) bytes passed through
// ScrambleBuffer (the cache's file format). Missing directories of the
// folder part are created first. The data goes to a new temporary file in the
// same directory, which is renamed over `path` only when complete, so readers
// never see half a file and a failed write leaves nothing behind; a link at
// `path` is replaced, never written through. The body's prefix is scrambled
// in place. Returns false when nothing was stored. Thread: any.
bool WriteCacheFile(const std::string& path, std::vector<uint8_t>& body);

}  // namespace http_detail
