/*
 * Grows, appends to and compacts a receive buffer. Each keeps the 0 byte after the data whenever
 * there is data.
 */
#include "zklib/inet/socket/recv_buffer.h"

#include <algorithm>
#include <cstring>

namespace zklib::inet::socket {

void tagRecvBuffer::Grow(int32_t bytes) {
  const int32_t size = capacity + bytes;
  auto grown = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  if (storage && length > 0) std::memcpy(grown.get(), storage.get(), static_cast<size_t>(length));
  storage = std::move(grown);
  capacity = size;
  if (length > 0) storage[length] = '\0';
}

void tagRecvBuffer::Append(const char* bytes, int32_t n, int32_t min_growth) {
  if (n <= 0) return;
  // Growing when capacity <= length + n keeps a byte for the terminator: capacity 10, length 5 and
  // n 5 grow it by max(6, min_growth).
  if (capacity <= length + n) Grow(std::max(n + 1, min_growth));
  std::memcpy(storage.get() + length, bytes, static_cast<size_t>(n));
  length += n;
  storage[length] = '\0';
}

void tagRecvBuffer::Compact() {
  if (read_pos >= length) {
    Empty();
    return;
  }
  if (read_pos == 0) return;
  const int32_t left = length - read_pos;
  // The ranges may overlap, so memmove is used: length 10 and read_pos 4 move bytes 4..9 to 0..5.
  std::memmove(storage.get(), storage.get() + read_pos, static_cast<size_t>(left));
  length = left;
  read_pos = 0;
  storage[length] = '\0';
}

}  // namespace zklib::inet::socket
