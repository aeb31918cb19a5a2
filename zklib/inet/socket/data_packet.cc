/*
 * Grows, fills and resets a pooled send packet's storage. Reserve makes room, Write and Commit
 * advance the position and move the content end with it, and WriteAt patches bytes already written
 * without moving either.
 */
#include "zklib/inet/socket/data_packet.h"

#include <algorithm>
#include <cstring>

namespace zklib::inet::socket {

void CDataPacket::Reserve(size_t n) {
  if (capacity_ - position_ >= n) return;
  const size_t needed = capacity_ + n;
  // Adding 256 and clearing the low 8 bits gives a multiple of 256 above needed: capacity 0 and n
  // 10 give 266, then 256.
  const size_t size = (needed + 256) & ~size_t{255};
  auto grown = std::make_unique_for_overwrite<char[]>(size);
  if (data_end_ > 0) std::memcpy(grown.get(), storage_.get(), data_end_);
  storage_ = std::move(grown);
  capacity_ = size;
}

void CDataPacket::Write(const void* data, size_t n) {
  if (n == 0) return;
  Reserve(n);
  std::memcpy(storage_.get() + position_, data, n);
  position_ += n;
  data_end_ = position_;
}

void CDataPacket::Commit(size_t n) {
  // Commit never takes more than the room after the position, so a count larger than the Claim is
  // cut to the capacity.
  position_ += std::min(n, capacity_ - position_);
  data_end_ = position_;
}

void CDataPacket::WriteAt(size_t offset, const void* data, size_t n) {
  if (offset > data_end_ || n > data_end_ - offset) return;
  std::memcpy(storage_.get() + offset, data, n);
}

void CDataPacket::ReleaseStorage() {
  storage_.reset();
  capacity_ = position_ = data_end_ = 0;
  file_.Reset();
}

}  // namespace zklib::inet::socket
