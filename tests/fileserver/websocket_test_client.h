#pragma once
// A tiny blocking WebSocket client over loopback for the file server tests:
// sends an opening request, then masked binary frames, and reads the
// server's frames. Every wait has a timeout.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fileserver/websocket_codec.h"

namespace fileserver_test {

// The origin the tests configure as the player page's.
inline constexpr char kTestOrigin[] = "zkplayer://player";
// The sample key of RFC 6455 (section 1.3) and its accept value there.
inline constexpr char kSampleKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
inline constexpr char kSampleAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// An opening request head. An empty `origin` sends no Origin header;
// `extra` is added as it is (whole lines with CRLF).
std::string OpeningRequest(std::string_view origin = kTestOrigin, std::string_view version = "13",
                           std::string_view extra = {});

// The bytes of a masked client frame.
std::string ClientFrame(uint8_t opcode, std::string_view payload, bool fin = true);

struct tagServerFrame {
  uint8_t opcode = 0;
  bool fin = false;
  std::string payload;
};

class WebSocketTestClient {
 public:
  WebSocketTestClient() = default;
  ~WebSocketTestClient();
  WebSocketTestClient(const WebSocketTestClient&) = delete;
  WebSocketTestClient& operator=(const WebSocketTestClient&) = delete;

  // Connects to 127.0.0.1:port.
  bool Connect(int port);
  // Connects, sends `request` and reads the response head (through its
  // blank line); nullopt when none came.
  std::optional<std::string> Open(int port, const std::string& request = OpeningRequest());

  bool SendBytes(std::string_view bytes);
  // One masked binary frame.
  bool SendBinary(std::string_view payload) { return SendBytes(ClientFrame(2, payload)); }

  // The next frame from the server; nullopt on timeout, a closed
  // connection or a frame the client must refuse (masked, malformed).
  std::optional<tagServerFrame> ReadFrame(int timeout_ms = 10000);
  // Exactly `n` bytes of binary message payload (as many frames as it
  // takes); nullopt when another kind of frame comes or nothing does.
  std::optional<std::string> ReadPayload(size_t n, int timeout_ms = 10000);
  // Reads until the server closes the connection: everything received
  // (undecoded), or nullopt when it stayed open past the timeout.
  std::optional<std::string> ReadUntilClosed(int timeout_ms = 5000);

 private:
  // Appends what arrives to buffered_; false on timeout or close.
  bool Fill(int timeout_ms, bool* closed = nullptr);

  int fd_ = -1;
  std::string buffered_;
  std::string payload_;
};

}  // namespace fileserver_test
