#pragma once
// The stream a movie is handed to the movie control through, and the small
// stream interface the control reads.
//
// A persisted movie, as the control reads it (numbers little-endian):
//   offset 0  4 bytes  signature 0x55665566 ("fUfU")
//   offset 4  4 bytes  u32 length of the movie in bytes
//   offset 8  length   the movie file as stored
// FlashMemoryStream puts that header in front of a movie held in memory.
// It serves exactly the control's reading pattern: one 4-byte read at
// position 0, one 4-byte read at position 4, then reads of any size.
//
// Thread: one thread at a time (a stream lives for one load).

#include <cstdint>

namespace flash {

// Status values of the stream and persistence interfaces: 0 and 1 are
// success, anything with the top bit set is an error.
using HResult = int32_t;
inline constexpr HResult kSOk = 0;
inline constexpr HResult kSFalse = 1;
inline constexpr HResult kENotImpl = static_cast<HResult>(0x80004001u);
inline constexpr HResult kEPointer = static_cast<HResult>(0x80004003u);
inline constexpr HResult kEFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kEUnexpected = static_cast<HResult>(0x8000FFFFu);
constexpr bool Succeeded(HResult status) {
  return status >= 0;
}

inline constexpr uint32_t kPersistedMovieSignature = 0x55665566;  // "fUfU"
inline constexpr uint32_t kPersistedMovieHeaderSize = 8;

// An interface identifier (16 bytes).
struct InterfaceId {
  uint8_t bytes[16];
};

// What Stat reports.
struct StreamStat {
  uint64_t size = 0;
};

// The stream operations, in the order the control's stream interface
// lays them out. Counts and positions are as wide as there.
class IStream {
 public:
  virtual HResult QueryInterface(const InterfaceId& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  // Copies up to `count` bytes to `destination`; `bytes_read` (may be null)
  // receives the number copied.
  virtual HResult Read(void* destination, uint32_t count, uint32_t* bytes_read) = 0;
  virtual HResult Write(const void* source, uint32_t count, uint32_t* bytes_written) = 0;
  virtual HResult Seek(int64_t move, uint32_t origin, uint64_t* new_position) = 0;
  virtual HResult SetSize(uint64_t new_size) = 0;
  virtual HResult CopyTo(IStream* target, uint64_t count, uint64_t* bytes_read,
                         uint64_t* bytes_written) = 0;
  virtual HResult Commit(uint32_t flags) = 0;
  virtual HResult Revert() = 0;
  virtual HResult LockRegion(uint64_t offset, uint64_t count, uint32_t lock_type) = 0;
  virtual HResult UnlockRegion(uint64_t offset, uint64_t count, uint32_t lock_type) = 0;
  virtual HResult Stat(StreamStat* stat, uint32_t flags) = 0;
  virtual HResult Clone(IStream** stream) = 0;

 protected:
  // Streams are owned by whoever made them, never released through here.
  ~IStream() = default;
};

// A read-only stream over a movie in memory. Only Read does anything; every
// other operation returns kENotImpl and changes nothing (QueryInterface
// hands out no pointer; AddRef and Release count nothing: the stream lives
// as long as its owner keeps it).
class FlashMemoryStream final : public IStream {
 public:
  // `data` (the movie file, `size` bytes) is not copied: the caller keeps it
  // alive until the control's Load has returned. `size` must leave room for
  // the header (at most 0xFFFFFFFF - 8; see kMaxMovieSize).
  FlashMemoryStream(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  FlashMemoryStream(const FlashMemoryStream&) = delete;
  FlashMemoryStream& operator=(const FlashMemoryStream&) = delete;
  ~FlashMemoryStream() = default;

  static constexpr uint32_t kMaxMovieSize = UINT32_MAX - kPersistedMovieHeaderSize;

  // Read rules:
  //  - position 0, count 4: the signature; position 4; kSOk.
  //  - position 4, count 4: the movie length; from now on size counts the
  //    header too; position 8; kSOk.
  //  The header reads leave `bytes_read` untouched.
  //  - position 8 or more: count is cut to what is left; nothing left (or
  //    count 0): kSFalse, nothing written; else the bytes are copied,
  //    `bytes_read` (when given) receives count, position grows; kSOk.
  //  - any other read before the header is complete: kEUnexpected, nothing
  //    written (outside the reading pattern; the movie bytes would be read
  //    from before their start).
  HResult Read(void* destination, uint32_t count, uint32_t* bytes_read) override;

  HResult QueryInterface(const InterfaceId& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HResult Write(const void* source, uint32_t count, uint32_t* bytes_written) override;
  HResult Seek(int64_t move, uint32_t origin, uint64_t* new_position) override;
  HResult SetSize(uint64_t new_size) override;
  HResult CopyTo(IStream* target, uint64_t count, uint64_t* bytes_read,
                 uint64_t* bytes_written) override;
  HResult Commit(uint32_t flags) override;
  HResult Revert() override;
  HResult LockRegion(uint64_t offset, uint64_t count, uint32_t lock_type) override;
  HResult UnlockRegion(uint64_t offset, uint64_t count, uint32_t lock_type) override;
  HResult Stat(StreamStat* stat, uint32_t flags) override;
  HResult Clone(IStream** stream) override;

  uint32_t position() const { return position_; }

 private:
  const uint8_t* data_;
  uint32_t size_;  // the movie length; the end of the whole stream once the header is out
  uint32_t position_ = 0;
};

}  // namespace flash
