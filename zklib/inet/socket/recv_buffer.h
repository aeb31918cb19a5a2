#pragma once
// tagRecvBuffer: received bytes waiting to be parsed.
//
// Data are [0, length) of the storage, unread data [read_pos, length); a 0
// byte follows the data whenever there are any, so text parsers may look
// one byte past the end. Used by one thread at a time.

#include <cstdint>
#include <memory>

namespace zklib::inet::socket {

struct tagRecvBuffer {
  std::unique_ptr<char[]> storage;
  int32_t read_pos = 0;
  int32_t length = 0;
  int32_t capacity = 0;

  const char* Unread() const { return storage.get() + read_pos; }
  int32_t UnreadLength() const { return length > read_pos ? length - read_pos : 0; }
  // Grows the capacity by `bytes`, keeping content and read position.
  void Grow(int32_t bytes);
  // Appends n bytes after the data, growing by at least `min_growth` when
  // they do not fit (with room for the 0 byte).
  void Append(const char* bytes, int32_t n, int32_t min_growth);
  // Moves the unread bytes to the start of the storage.
  void Compact();
  // Length and read position back to 0; the storage stays for reuse.
  void Empty() { read_pos = length = 0; }
  // Empty, and the storage released.
  void Release() {
    storage.reset();
    read_pos = length = capacity = 0;
  }
};

}  // namespace zklib::inet::socket
