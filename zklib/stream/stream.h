#pragma once
// Streams over operating-system file descriptors.
//
// Failures are return values: -1 from Seek/Read/Write/GetSize, false from
// SetSize; a CFileStream whose open failed has handle -1.

#include <cstdint>
#include <string>

namespace zklib::stream {

class CBaseStream {
 public:
  virtual ~CBaseStream() = default;
  // Size in bytes, or -1. Keeps the current position.
  virtual int64_t GetSize();
  // Moves the end of the stream to `size`; the base class cannot.
  virtual bool SetSize(int64_t size);
  // origin: 0 from start, 1 from current position, 2 from end. Returns the
  // new position or -1.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
  // Bytes read, 0 at end of file, -1 on failure.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Bytes written or -1.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Copies `count` bytes from `source`'s current position (0 = the whole
  // source from its start); the source's position is restored. Returns the
  // bytes copied, or `count` itself when it is negative.
  virtual int64_t CopyFrom(CBaseStream& source, int64_t count);
};

// A stream over a descriptor it does not own (-1 = none).
class CHandleStream : public CBaseStream {
 public:
  explicit CHandleStream(int handle = -1) : handle_(handle) {}
  int Handle() const { return handle_; }

  bool SetSize(int64_t size) override;
  int64_t Seek(int64_t offset, int origin) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;

 protected:
  int handle_;
};

// Open-mode bits of CFileStream.
//
// Create truncates or creates and opens for reading and writing; every other
// combination requires an existing file. The sharing bits (0x100 read,
// 0x200 write, 0x400 delete) have no POSIX meaning: POSIX files are always
// shared, so the bits are accepted and only their access part is used
// (0x100 implies reading, 0x200 writing), and "no sharing" for create mode
// cannot be enforced. Writers therefore publish cache files by renaming a
// finished temporary file into place.
inline constexpr uint32_t kOpenRead = 0x0001;
inline constexpr uint32_t kOpenWrite = 0x0002;
inline constexpr uint32_t kShareRead = 0x0100;
inline constexpr uint32_t kShareWrite = 0x0200;
inline constexpr uint32_t kShareDelete = 0x0400;
inline constexpr uint32_t kCreate = 0x1000;
// The two modes the system uses.
inline constexpr uint32_t kModeReadExisting = 0x0103;
inline constexpr uint32_t kModeCreate = 0x1002;

// Maps an open mode onto open(2) flags (without O_CLOEXEC).
int OpenFlagsForMode(uint32_t mode);

// Owns the descriptor it opens; Handle() is -1 when the open failed.
class CFileStream : public CHandleStream {
 public:
  CFileStream(const std::string& path, uint32_t mode);
  ~CFileStream() override;
  CFileStream(const CFileStream&) = delete;
  CFileStream& operator=(const CFileStream&) = delete;

  const std::string& Path() const { return path_; }
  // errno of a failed open, 0 otherwise.
  int OpenError() const { return open_error_; }

 private:
  std::string path_;
  int open_error_ = 0;
};

}  // namespace zklib::stream
