#pragma once
// A small blocking client of the file server's protocol, for tests and the
// load benchmark: connects over loopback, sends the connection magic, reads
// the greeting, sends command 1 and command 2 frames and reads reply 2.
//
// One object per connection; not thread-safe. Every wait has a timeout, so
// a server that does not answer makes a call fail instead of hang.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fileserver {

// A decoded reply 2.
struct tagFileReply {
  uint32_t echo1 = 0;
  uint32_t echo2 = 0;
  uint32_t echo3 = 0;
  std::string tag;
  uint8_t status = 0;
  uint32_t size = 0;
  std::string data;     // status 0: the file's content
  std::string address;  // status 1: the address that was requested
};

// The bytes of a command 2 frame.
std::string EncodeGetFile(uint32_t echo1, uint32_t echo2, uint32_t echo3, std::string_view tag,
                          std::string_view name);
// The bytes of a command 1 frame.
std::string EncodeSetAddresses(std::string_view local_directory, std::string_view address);

class SessionTestClient {
 public:
  SessionTestClient() = default;
  ~SessionTestClient();
  SessionTestClient(const SessionTestClient&) = delete;
  SessionTestClient& operator=(const SessionTestClient&) = delete;

  // Connects to 127.0.0.1:port only (no magic).
  bool ConnectRaw(int port, int timeout_ms = 5000);
  // Connects, sends the magic and reads the 4-byte greeting.
  bool Connect(int port, int timeout_ms = 5000);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Sends all bytes.
  bool SendBytes(std::string_view bytes);
  bool SendGetFile(uint32_t echo1, uint32_t echo2, uint32_t echo3, std::string_view tag,
                   std::string_view name);
  bool SendSetAddresses(std::string_view local_directory, std::string_view address);

  // Reads exactly `n` bytes; nullopt on timeout or when the server closed.
  std::optional<std::string> ReadBytes(size_t n, int timeout_ms);
  // Reads one frame and decodes it as reply 2; nullopt on timeout, a
  // closed connection or a frame that is not a well-formed reply 2.
  std::optional<tagFileReply> ReadReply(int timeout_ms = 10000);
  // True when nothing arrives within `timeout_ms` (the connection may stay
  // open); false when bytes arrived.
  bool ExpectSilence(int timeout_ms);

 private:
  // Waits until the socket is readable; false on timeout.
  bool WaitReadable(int timeout_ms);

  int fd_ = -1;
  std::string buffered_;
};

}  // namespace fileserver
