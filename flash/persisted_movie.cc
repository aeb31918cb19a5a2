#include "flash/persisted_movie.h"

#include <algorithm>

namespace flash {
namespace {

uint32_t LoadU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// One header field. The memory stream leaves the count of its header reads
// untouched, so the count starts as "all of it"; a stream that reports a
// short read is still caught.
bool ReadHeaderField(IStream* stream, uint32_t* value) {
  uint8_t bytes[4] = {};
  uint32_t got = sizeof bytes;
  if (stream->Read(bytes, sizeof bytes, &got) != kSOk || got != sizeof bytes) return false;
  *value = LoadU32(bytes);
  return true;
}

HResult ReadMovieBytes(IStream* stream, uint32_t length, std::vector<uint8_t>* movie) {
  std::vector<uint8_t> chunk(kPersistedMovieChunk);
  // The length comes from the stream: trusted for a first reservation only.
  movie->reserve(std::min<uint32_t>(length, 64u << 20));
  // A stream that goes on past the announced length is not ours: stop
  // reading as soon as it has given more than that.
  while (movie->size() <= length) {
    uint32_t got = 0;
    const HResult status = stream->Read(chunk.data(), kPersistedMovieChunk, &got);
    if (status == kSFalse) break;
    if (status != kSOk || got > kPersistedMovieChunk) return kEFail;
    movie->insert(movie->end(), chunk.begin(), chunk.begin() + got);
    if (got < kPersistedMovieChunk) break;
  }
  return movie->size() == length ? kSOk : kEFail;
}

}  // namespace

HResult ReadPersistedMovie(IStream* stream, std::vector<uint8_t>* movie) {
  movie->clear();
  if (!stream) return kEPointer;
  uint32_t signature = 0;
  uint32_t length = 0;
  if (!ReadHeaderField(stream, &signature) || signature != kPersistedMovieSignature ||
      !ReadHeaderField(stream, &length) || length == 0) {
    return kEFail;
  }
  const HResult status = ReadMovieBytes(stream, length, movie);
  if (status != kSOk) {
    movie->clear();
    movie->shrink_to_fit();
  }
  return status;
}

}  // namespace flash
