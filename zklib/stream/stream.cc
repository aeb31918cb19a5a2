/*
 * Implements the stream classes over os descriptors. CBaseStream builds GetSize and CopyFrom from
 * the Seek, Read and Write that subclasses supply. CHandleStream maps those onto os calls for a
 * descriptor it never closes. CFileStream opens its descriptor from a mode bit set and closes it
 * on destruction.
 */
#include "zklib/stream/stream.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "zklib/os/file.h"

namespace zklib::stream {

int64_t CBaseStream::GetSize() {
  // Origin 1 is the current position, 2 the end and 0 the start. The method remembers the
  // position, seeks to the end to learn the size, then returns.
  int64_t position = Seek(0, 1);
  if (position < 0) return -1;
  int64_t size = Seek(0, 2);
  if (size < 0) return -1;
  if (Seek(position, 0) < 0) return -1;
  return size;
}

bool CBaseStream::SetSize(int64_t) {
  return false;
}

int64_t CBaseStream::CopyFrom(CBaseStream& source, int64_t count) {
  // The position is taken before a whole-source copy rewinds the source, so it can be restored
  // afterwards.
  const int64_t remembered = source.Seek(0, 1);
  if (count == 0) {
    source.Seek(0, 0);
    count = source.GetSize();
  }
  if (count <= 0) return count;

  constexpr int32_t kChunk = 8192;
  auto buffer = std::make_unique<char[]>(kChunk);
  int64_t copied = 0;
  while (copied < count) {
    const auto want = static_cast<int32_t>(std::min<int64_t>(count - copied, kChunk));
    const int32_t got = source.Read(buffer.get(), want);
    if (got <= 0) break;
    const int32_t written = Write(buffer.get(), got);
    if (written < 0) break;
    copied += written;
    // A short write stops the copy, so the result shows how far it got; 8192 bytes read but 100
    // written gives 100.
    if (written < got) break;
  }
  source.Seek(remembered, 0);
  return copied;
}

bool CHandleStream::SetSize(int64_t size) {
  // The position moves to the new end first, so after shrinking it never lies past the end.
  if (Seek(size, 0) < 0) return false;
  return os::ResizeFile(handle_, size);
}

int64_t CHandleStream::Seek(int64_t offset, int origin) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // kWhence maps origins 0, 1 and 2 to SEEK_SET, SEEK_CUR and SEEK_END; any other origin fails.
  if (handle_ < 0 || origin < 0 || origin > 2) return -1;
  return os::SeekFile(handle_, offset, kWhence[origin]);
}

int32_t CHandleStream::Read(void* buffer, int32_t count) {
  if (handle_ < 0 || count < 0) return -1;
  const int64_t n = os::ReadFile(handle_, buffer, static_cast<size_t>(count));
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t CHandleStream::Write(const void* buffer, int32_t count) {
  if (handle_ < 0 || count < 0) return -1;
  const int64_t n = os::WriteFile(handle_, buffer, static_cast<size_t>(count));
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

int OpenFlagsForMode(uint32_t mode) {
  // kCreate overrides every other bit. kModeReadExisting (0x0103) has read, write and share-read,
  // so it opens O_RDWR; kModeCreate opens O_RDWR|O_CREAT|O_TRUNC.
  if (mode & kCreate) return O_RDWR | O_CREAT | O_TRUNC;
  const bool read = mode & (kOpenRead | kShareRead);
  const bool write = mode & (kOpenWrite | kShareWrite);
  if (read && write) return O_RDWR;
  if (write) return O_WRONLY;
  return O_RDONLY;
}

CFileStream::CFileStream(const std::string& path, uint32_t mode) : path_(path) {
  handle_ = os::OpenFile(path, OpenFlagsForMode(mode), 0644);
  if (handle_ < 0) {
    // errno is saved at once, before any later call can change it.
    open_error_ = errno;
    handle_ = -1;
  }
}

CFileStream::~CFileStream() {
  if (handle_ != -1) os::CloseFile(handle_);
}

}  // namespace zklib::stream
