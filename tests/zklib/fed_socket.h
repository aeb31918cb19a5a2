#pragma once
// FedSocket: a socket without a system handle, for tests and fuzzing.
//
// Reads return the bytes given to Feed (then "would block", or "peer
// closed" after FeedClose); sends, file ranges included, are collected in
// Sent(). A connection or a send queue driven over it behaves as over a real
// socket, so tests can choose every byte the peer sends and how much it
// takes.
// Single thread: whoever calls Feed and drives the socket.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "zklib/inet/socket/custom_socket.h"
#include "zklib/inet/socket/send_packet_pool.h"
#include "zklib/os/file.h"

namespace sockettest {

class FedSocket : public zklib::inet::socket::CCustomSocket {
 public:
  FedSocket() { AttachVirtual(); }
  ~FedSocket() override { Close(); }

  // Bytes for the following reads.
  void Feed(std::string_view bytes) { input_.append(bytes); }
  // Once the fed bytes are read, the next read sees the peer close.
  void FeedClose() { closing_ = true; }
  // Accept at most `bytes` more sent bytes; later sends would block.
  void SetSendRoom(size_t bytes) { send_room_ = bytes; }
  const std::string& Sent() const { return sent_; }
  std::string TakeSent() { return std::exchange(sent_, std::string()); }
  size_t UnreadInput() const { return input_.size() - read_pos_; }

  int Recv(void* buffer, int size, int) override {
    if (!IsConnected()) return -1;
    if (read_pos_ == input_.size()) {
      if (closing_) {
        Close();
        return 0;
      }
      return -2;
    }
    const size_t n = std::min(input_.size() - read_pos_, static_cast<size_t>(std::max(size, 0)));
    if (n == 0) return -2;
    std::memcpy(buffer, input_.data() + read_pos_, n);
    read_pos_ += n;
    if (read_pos_ == input_.size()) {
      input_.clear();
      read_pos_ = 0;
    }
    return static_cast<int>(n);
  }

  int Send(const void* buffer, int size, int) override {
    if (!IsConnected()) return -1;
    const size_t n = std::min(send_room_, static_cast<size_t>(std::max(size, 0)));
    if (n == 0) return -2;
    sent_.append(static_cast<const char*>(buffer), n);
    send_room_ -= n;
    return static_cast<int>(n);
  }

  int64_t SendFile(int fd, int64_t offset, int64_t count) override {
    if (!IsConnected()) return -1;
    const size_t n = std::min(send_room_, static_cast<size_t>(std::max<int64_t>(count, 0)));
    if (n == 0) return -2;
    std::string bytes(n, '\0');
    const int64_t got = zklib::os::SeekFile(fd, offset, SEEK_SET) < 0
                            ? -1
                            : zklib::os::ReadFile(fd, bytes.data(), n);
    if (got <= 0) {
      SocketError(EIO);
      return -1;
    }
    sent_.append(bytes.data(), static_cast<size_t>(got));
    send_room_ -= static_cast<size_t>(got);
    return got;
  }

 private:
  std::string input_;
  size_t read_pos_ = 0;
  bool closing_ = false;
  size_t send_room_ = std::numeric_limits<size_t>::max();
  std::string sent_;
};

// Everything queued on `output`, taken as a peer that reads it all would.
inline std::string DrainOutput(zklib::inet::socket::CSendPacketPool& output) {
  FedSocket sink;
  output.SendPending(sink);
  return sink.TakeSent();
}

}  // namespace sockettest
