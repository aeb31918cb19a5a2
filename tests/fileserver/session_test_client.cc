/*
 * Implements a blocking loopback client for the file server's session protocol. Frames are built
 * as magic, body length, command byte and fields, with little-endian 32-bit values and strings
 * written as a 2-byte length, the bytes and a zero byte. The socket stays non-blocking after
 * connecting, so sends and reads loop over EAGAIN with poll and per-call deadlines. Received bytes
 * collect in `buffered_`, so ReadBytes can hand out exact counts and ReadReply can read a header
 * and then a body; Close drops both the socket and any unread bytes.
 */
#include "tests/fileserver/session_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "fileserver/session_protocol.h"

namespace fileserver {
namespace {

// Lowest byte first, so 0x19 becomes 19 00 00 00.
void AppendU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Only the low 16 bits of the length are written, and the trailing zero is not counted: "x"
// becomes 01 00 78 00.
void AppendString(std::string& out, std::string_view text) {
  out.push_back(static_cast<char>(text.size() & 0xFF));
  out.push_back(static_cast<char>((text.size() >> 8) & 0xFF));
  out.append(text);
  out.push_back('\0');
}

// The length counts the command byte plus the fields, so 24 field bytes give 25 (0x19).
std::string Frame(uint8_t command, const std::string& fields) {
  std::string out;
  AppendU32(out, kFrameMagic);
  AppendU32(out, static_cast<uint32_t>(fields.size() + 1));
  out.push_back(static_cast<char>(command));
  out.append(fields);
  return out;
}

using Clock = std::chrono::steady_clock;

// Clamps to zero once the deadline has passed, so callers can test for zero instead of handing
// poll a negative wait.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Strict little reader over a decoded frame body.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : body_(body) {}
  // Testing `size - pos_` cannot wrap because `pos_` never passes the body size; a short body
  // fails without moving `pos_`.
  bool U32(uint32_t& value) {
    if (body_.size() - pos_ < 4) return false;
    value = LoadU32(body_.data() + pos_);
    pos_ += 4;
    return true;
  }
  bool U8(uint8_t& value) {
    if (pos_ >= body_.size()) return false;
    value = static_cast<uint8_t>(body_[pos_++]);
    return true;
  }
  bool Bytes(size_t n, std::string& out) {
    if (body_.size() - pos_ < n) return false;
    out.assign(body_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  // A string must end in a zero byte right after its counted bytes; any other byte, or none,
  // fails.
  bool String(std::string& out) {
    if (body_.size() - pos_ < 2) return false;
    const size_t n = static_cast<uint8_t>(body_[pos_]) |
                     (static_cast<size_t>(static_cast<uint8_t>(body_[pos_ + 1])) << 8);
    pos_ += 2;
    if (!Bytes(n, out)) return false;
    uint8_t zero = 1;
    return U8(zero) && zero == 0;
  }
  bool AtEnd() const { return pos_ == body_.size(); }

 private:
  std::string_view body_;
  size_t pos_ = 0;
};

}  // namespace

std::string EncodeGetFile(uint32_t echo1, uint32_t echo2, uint32_t echo3, std::string_view tag,
                          std::string_view name) {
  std::string fields;
  AppendU32(fields, echo1);
  AppendU32(fields, echo2);
  AppendU32(fields, echo3);
  AppendString(fields, tag);
  AppendString(fields, name);
  return Frame(kCommandGetFile, fields);
}

std::string EncodeSetAddresses(std::string_view local_directory, std::string_view address) {
  std::string fields;
  AppendString(fields, local_directory);
  AppendString(fields, address);
  return Frame(kCommandSetAddresses, fields);
}

SessionTestClient::~SessionTestClient() {
  Close();
}

void SessionTestClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffered_.clear();
}

// A non-blocking connect usually returns EINPROGRESS; writability then signals completion, and
// SO_ERROR tells success from a refused connection. A failed TCP_NODELAY is ignored.
bool SessionTestClient::ConnectRaw(int port, int timeout_ms) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) {
      Close();
      return false;
    }
    pollfd wait{fd_, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&wait, 1, timeout_ms) != 1 ||
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      Close();
      return false;
    }
  }
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

// The 4-byte greeting must match `kGreeting` exactly, and the read shares the connect timeout
// value.
bool SessionTestClient::Connect(int port, int timeout_ms) {
  if (!ConnectRaw(port, timeout_ms)) return false;
  if (!SendBytes("QZQK")) return false;
  const std::optional<std::string> greeting = ReadBytes(4, timeout_ms);
  return greeting && *greeting == std::string_view(kGreeting, sizeof kGreeting);
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. Each stall on a full send buffer may wait
// up to 5 seconds, and a send that returns zero counts as failure.
bool SessionTestClient::SendBytes(std::string_view bytes) {
  if (fd_ < 0) return false;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd_, POLLOUT, 0};
      if (::poll(&wait, 1, 5000) != 1) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool SessionTestClient::SendGetFile(uint32_t echo1, uint32_t echo2, uint32_t echo3,
                                    std::string_view tag, std::string_view name) {
  return SendBytes(EncodeGetFile(echo1, echo2, echo3, tag, name));
}

bool SessionTestClient::SendSetAddresses(std::string_view local_directory,
                                         std::string_view address) {
  return SendBytes(EncodeSetAddresses(local_directory, address));
}

bool SessionTestClient::WaitReadable(int timeout_ms) {
  pollfd wait{fd_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&wait, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready == 1;
  }
}

// Bytes already buffered are used first, and any bytes past `n` stay buffered for the next call.
// The timeout covers the whole call. On failure the partial bytes are kept, not discarded.
std::optional<std::string> SessionTestClient::ReadBytes(size_t n, int timeout_ms) {
  if (fd_ < 0) return std::nullopt;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char chunk[65536];
  while (buffered_.size() < n) {
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got > 0) {
      buffered_.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) return std::nullopt;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    const int left = RemainingMs(deadline);
    if (left == 0 || !WaitReadable(left)) return std::nullopt;
  }
  std::string out = buffered_.substr(0, n);
  buffered_.erase(0, n);
  return out;
}

// The body read gets whatever time is left plus 1 ms, so its timeout is never zero even when the
// header used up the deadline.
std::optional<tagFileReply> SessionTestClient::ReadReply(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::optional<std::string> header = ReadBytes(kFrameHeaderSize, timeout_ms);
  if (!header || LoadU32(header->data()) != kFrameMagic) return std::nullopt;
  const uint32_t length = LoadU32(header->data() + 4);
  const std::optional<std::string> body = ReadBytes(length, RemainingMs(deadline) + 1);
  // The body must start with the command byte. After the fixed fields, status Ok carries `size`
  // content bytes, and any other status carries an address string. Trailing bytes reject the
  // reply.
  if (!body || body->empty() || static_cast<uint8_t>((*body)[0]) != kCommandGetFile)
    return std::nullopt;

  BodyReader reader(std::string_view(*body).substr(1));
  tagFileReply reply;
  if (!reader.U32(reply.echo1) || !reader.U32(reply.echo2) || !reader.U32(reply.echo3) ||
      !reader.String(reply.tag) || !reader.U8(reply.status) || !reader.U32(reply.size)) {
    return std::nullopt;
  }
  if (reply.status == kFileStatusOk) {
    if (!reader.Bytes(reply.size, reply.data)) return std::nullopt;
  } else if (!reader.String(reply.address)) {
    return std::nullopt;
  }
  if (!reader.AtEnd()) return std::nullopt;
  return reply;
}

// Unread buffered bytes count as arrived data, and a closed client counts as silence. When the
// socket becomes readable, a peek that finds the peer closed or an error still counts as silence.
// The peek leaves any waiting byte unread.
bool SessionTestClient::ExpectSilence(int timeout_ms) {
  if (!buffered_.empty()) return false;
  if (fd_ < 0) return true;
  if (!WaitReadable(timeout_ms)) return true;
  char byte;
  const ssize_t got = ::recv(fd_, &byte, 1, MSG_PEEK);
  return got <= 0;
}

}  // namespace fileserver
