/*
 * Client side of the WebSocket tests: OpeningRequest and ClientFrame build the bytes a client
 * would send, with a fixed key and mask, and WebSocketTestClient talks to a server over a blocking
 * loopback socket. Received bytes collect in buffered_ through Fill. Open takes the response head
 * from it, ReadFrame takes whole unmasked server frames, ReadPayload joins binary payloads in
 * payload_, and ReadUntilClosed drains what is left once the peer hangs up. Connect or Open must
 * come first, and Open must read the head before any frame read, because frames are decoded from
 * the start of buffered_.
 */
#include "tests/fileserver/websocket_test_client.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include "tests/zklib/socket_test_util.h"

namespace fileserver_test {
namespace {

using Clock = std::chrono::steady_clock;
namespace ws = fileserver::websocket;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped at 0 once the deadline has passed, so later waits in a loop never get a negative
  // timeout.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string OpeningRequest(std::string_view origin, std::string_view version,
                           std::string_view extra) {
  std::string head =
      "GET /socket HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
      "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: ";
  head.append(kSampleKey).append("\r\n");
  // An empty version or origin leaves that header out, for the missing-header cases; extra goes
  // last, just before the blank line.
  if (!version.empty()) head.append("Sec-WebSocket-Version: ").append(version).append("\r\n");
  if (!origin.empty()) head.append("Origin: ").append(origin).append("\r\n");
  head.append(extra);
  head.append("\r\n");
  return head;
}

std::string ClientFrame(uint8_t opcode, std::string_view payload, bool fin) {
  // A fixed key makes every frame this helper builds the same from run to run.
  static const uint8_t kMask[4] = {0x37, 0xFA, 0x21, 0x3D};
  std::string frame;
  ws::AppendFrame(frame, opcode, payload, fin, kMask);
  return frame;
}

WebSocketTestClient::~WebSocketTestClient() {
  if (fd_ >= 0) sockettest::net::CloseTcp(fd_);
}

bool WebSocketTestClient::Connect(int port) {
  fd_ = sockettest::net::OpenTcp();
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::optional<std::string> WebSocketTestClient::Open(int port, const std::string& request) {
  // Any bytes after the head stay in buffered_ for the frame reads that follow.
  if (!Connect(port) || !SendBytes(request)) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    const size_t end = buffered_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = buffered_.substr(0, end + 4);
      buffered_.erase(0, end + 4);
      return head;
    }
    if (!Fill(RemainingMs(deadline))) return std::nullopt;
  }
}

bool WebSocketTestClient::SendBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop sends the rest; a return of 0 or an error
    // fails the call.
    const auto sent =
        ::send(fd_, bytes.data(), static_cast<int>(bytes.size()), sockettest::net::kNoSignal);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool WebSocketTestClient::Fill(int timeout_ms, bool* closed) {
  if (closed) *closed = false;
  // Returns false on a timeout, leaving *closed false, or when recv returns 0 or fails, in which
  // case *closed is set.
  if (sockettest::net::WaitReadable(fd_, timeout_ms) <= 0) return false;
  char chunk[65536];
  const auto n = ::recv(fd_, chunk, static_cast<int>(sizeof chunk), 0);
  if (n <= 0) {
    if (closed) *closed = true;
    return false;
  }
  buffered_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<tagServerFrame> WebSocketTestClient::ReadFrame(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const ws::tagDecodeResult result =
        ws::DecodeFrame(buffered_, /*masked=*/false, UINT64_MAX >> 1);
    if (result.status == ws::DecodeStatus::kError) return std::nullopt;
    if (result.status == ws::DecodeStatus::kFrame) {
      tagServerFrame frame;
      frame.opcode = result.header.opcode;
      frame.fin = result.header.fin;
      frame.payload = buffered_.substr(result.header.header_size,
                                       static_cast<size_t>(result.header.payload_length));
      buffered_.erase(0, static_cast<size_t>(result.header.FrameSize()));
      return frame;
    }
    if (!Fill(RemainingMs(deadline))) return std::nullopt;
  }
}

std::optional<std::string> WebSocketTestClient::ReadPayload(size_t n, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (payload_.size() < n) {
    const auto frame = ReadFrame(RemainingMs(deadline));
    // A ping or close frame ends the read with nullopt. Bytes beyond n stay in payload_ for the
    // next call, and one deadline covers all the frames read.
    if (!frame || (frame->opcode != ws::kOpBinary && frame->opcode != ws::kOpContinuation))
      return std::nullopt;
    payload_.append(frame->payload);
  }
  std::string out = payload_.substr(0, n);
  payload_.erase(0, n);
  return out;
}

std::optional<std::string> WebSocketTestClient::ReadUntilClosed(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool closed = false;
    if (!Fill(RemainingMs(deadline), &closed)) {
      if (!closed) return std::nullopt;
      // On hangup, returns every byte received and not yet taken; a timeout without a hangup gives
      // nullopt.
      return std::exchange(buffered_, std::string());
    }
  }
}

}  // namespace fileserver_test
