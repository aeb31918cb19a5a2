#pragma once
// The cache's prefix scrambling: cached resource files are stored with their
// first (up to) 256 bytes XORed with a fixed table, and every reader restores
// them. The table is part of the cache's file format: changing it makes every
// existing cache unreadable.

#include <cstddef>
#include <cstdint>

namespace zklib {

// Bytes of a cached file's prefix that are scrambled.
inline constexpr size_t kScrambledPrefix = 256;

// XORs each whole little-endian 32-bit word of the buffer with the table;
// the last length % 4 bytes are untouched. Its own inverse. Returns the
// number of words processed.
size_t ScrambleBuffer(void* buffer, size_t length);

}  // namespace zklib
