/*
 * Serves a movie held in memory to the movie control through the stream interface, with the 8-byte
 * persisted-movie header in front of it. Read works as a small state machine on position_: two
 * 4-byte header reads, after which size_ also counts the header, then plain copies from data_.
 * Every other operation returns kENotImpl.
 */
#include "flash/flash_memory_stream.h"

#include <cstring>

namespace flash {
namespace {

// Writes value little-endian byte by byte, whatever the host's byte order, as the header layout
// requires; memcpy also allows an unaligned destination.
void StoreU32(void* destination, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  std::memcpy(destination, bytes, sizeof bytes);
}

}  // namespace

HResult FlashMemoryStream::Read(void* destination, uint32_t count, uint32_t* bytes_read) {
  if (position_ == 0 && count == 4) {
    StoreU32(destination, kPersistedMovieSignature);
    position_ = 4;
    return kSOk;
  }
  if (position_ == 4 && count == 4) {
    if (size_ > kMaxMovieSize) return kEFail;  // the end position would not fit
    StoreU32(destination, size_);
    // From here on size_ and position_ both count the header, so the bytes left are size_ -
    // position_ and the movie offset is position_ - 8.
    size_ += kPersistedMovieHeaderSize;
    position_ = kPersistedMovieHeaderSize;
    return kSOk;
  }
  if (position_ < kPersistedMovieHeaderSize) return kEUnexpected;

  // Compared as what is left, so that a huge count cannot wrap the sum.
  const uint32_t left = size_ - position_;
  // For a 100-byte movie size_ is 108: a read of 200 at position 8 is cut to 100, copies
  // data_[0..100) and leaves position at 108, where the next read gets kSFalse.
  if (count > left) count = left;
  if (count == 0) return kSFalse;
  std::memcpy(destination, data_ + (position_ - kPersistedMovieHeaderSize), count);
  if (bytes_read) *bytes_read = count;
  position_ += count;
  return kSOk;
}

HResult FlashMemoryStream::QueryInterface(const InterfaceId&, void**) {
  return kENotImpl;
}
uint32_t FlashMemoryStream::AddRef() {
  return static_cast<uint32_t>(kENotImpl);
}
uint32_t FlashMemoryStream::Release() {
  return static_cast<uint32_t>(kENotImpl);
}
HResult FlashMemoryStream::Write(const void*, uint32_t, uint32_t*) {
  return kENotImpl;
}
HResult FlashMemoryStream::Seek(int64_t, uint32_t, uint64_t*) {
  return kENotImpl;
}
HResult FlashMemoryStream::SetSize(uint64_t) {
  return kENotImpl;
}
HResult FlashMemoryStream::CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) {
  return kENotImpl;
}
HResult FlashMemoryStream::Commit(uint32_t) {
  return kENotImpl;
}
HResult FlashMemoryStream::Revert() {
  return kENotImpl;
}
HResult FlashMemoryStream::LockRegion(uint64_t, uint64_t, uint32_t) {
  return kENotImpl;
}
HResult FlashMemoryStream::UnlockRegion(uint64_t, uint64_t, uint32_t) {
  return kENotImpl;
}
HResult FlashMemoryStream::Stat(StreamStat*, uint32_t) {
  return kENotImpl;
}
HResult FlashMemoryStream::Clone(IStream**) {
  return kENotImpl;
}

}  // namespace flash
