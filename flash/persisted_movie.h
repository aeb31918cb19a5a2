#pragma once
// Reading a persisted movie (flash/flash_memory_stream.h) the way the movie
// control reads its persisted state: one 4-byte read (the signature), one
// 4-byte read (the movie length), then chunks until the stream reports its
// end (kSFalse) or a read comes back short.
//
// Thread: any (one stream at a time).

#include <cstdint>
#include <vector>

#include "flash/flash_memory_stream.h"

namespace flash {

// The size of the chunk reads after the header.
inline constexpr uint32_t kPersistedMovieChunk = 64 * 1024;

// Fills `movie` with the movie bytes. kSOk; kEPointer without a stream;
// kEFail when the stream is not a persisted movie (a failed or short
// header read, another signature, an empty movie, fewer or more movie
// bytes than the header says) or a read fails. `movie` is left empty on
// failure.
HResult ReadPersistedMovie(IStream* stream, std::vector<uint8_t>* movie);

}  // namespace flash
