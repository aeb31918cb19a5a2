// load_client: drives a running file server with cached-file requests and
// prints one line of results.
//
//   load_client --port P --names FILE [--connections M] [--inflight N]
//               [--seconds S] [--max-requests R] [--once] [--http]
//
// Requests are encoded by the protocol test client library. Replies are read
// by a lean reader of our own (one copy, from the kernel into a reusable
// buffer) so that the client costs little next to the server it measures:
// the test client's reader copies each reply several times.
//
// Each of M connections (one thread each) keeps N command-2 requests in
// flight, sending a new one whenever a reply arrives. Names come from FILE
// (one a line). With --once every name is requested exactly once over all
// connections (the miss-path run); otherwise names are requested in turn
// until S seconds or R requests, whichever comes first.
//
// With --http the same connections, pacing and reader ask an HTTP/1.1 server
// instead (GET /NAME, kept alive, N pipelined): the reference server is then
// driven by exactly the client that drives ours, so neither side's figure
// carries a cheaper or dearer client (the two share the machine's cores).
// Output: requests=… seconds=… bytes=… rps=… mbps=… p50_ms=… p99_ms=… failures=…

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fileserver/session_protocol.h"
#include "tests/fileserver/session_test_client.h"

namespace {

using Clock = std::chrono::steady_clock;

struct tagOptions {
  int port = 0;
  std::string names_file;
  int connections = 1;
  int inflight = 1;
  double seconds = 5;
  uint64_t max_requests = 10'000'000;
  bool once = false;
  bool http = false;
};

struct tagConnectionResult {
  uint64_t requests = 0;
  uint64_t bytes = 0;
  uint64_t failures = 0;
  std::vector<uint32_t> latencies_us;
};

// Hands out request slots: a shared counter bounds the total, so the whole
// run stops at max_requests (or after each name once).
class CRequestBudget {
 public:
  CRequestBudget(uint64_t limit, Clock::time_point deadline) : limit_(limit), deadline_(deadline) {}
  // The request's number, or nullopt when the run is over.
  std::optional<uint64_t> Take() {
    if (Clock::now() >= deadline_) return std::nullopt;
    const uint64_t n = next_.fetch_add(1);
    if (n >= limit_) return std::nullopt;
    return n;
  }

 private:
  const uint64_t limit_;
  const Clock::time_point deadline_;
  std::atomic<uint64_t> next_{0};
};

// One blocking connection: sends requests, reads reply frames into a
// reusable buffer. Every receive waits at most kReceiveTimeoutSeconds.
class CLoadConnection {
 public:
  static constexpr int kReceiveTimeoutSeconds = 30;

  ~CLoadConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Connect(int port, bool http) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return false;
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval timeout{kReceiveTimeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (http) return true;
    if (!Send("QZQK") || !Fill(sizeof fileserver::kGreeting)) return false;
    const bool greeted = std::memcmp(buffer_.data() + begin_, fileserver::kGreeting,
                                     sizeof fileserver::kGreeting) == 0;
    begin_ += sizeof fileserver::kGreeting;
    return greeted;
  }

  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Reads one reply 2: its slot (echo1), status and data size. False on a
  // timeout, a closed connection or a malformed frame.
  bool ReadReply(uint32_t& slot, uint8_t& status, uint32_t& size) {
    if (!Fill(fileserver::kFrameHeaderSize)) return false;
    const char* header = buffer_.data() + begin_;
    if (fileserver::LoadU32(header) != fileserver::kFrameMagic) return false;
    const size_t length = fileserver::LoadU32(header + 4);
    if (length < 1 + 12 + 3 + 1 + 4 || !Fill(fileserver::kFrameHeaderSize + length)) return false;
    const char* body = buffer_.data() + begin_ + fileserver::kFrameHeaderSize;
    const size_t tag = static_cast<uint8_t>(body[13]) | static_cast<uint8_t>(body[14]) << 8;
    if (body[0] != fileserver::kCommandGetFile || 1 + 12 + 3 + tag + 1 + 4 > length) return false;
    slot = fileserver::LoadU32(body + 1);
    status = static_cast<uint8_t>(body[1 + 12 + 3 + tag]);
    size = fileserver::LoadU32(body + 1 + 12 + 3 + tag + 1);
    if (status == fileserver::kFileStatusOk && 1 + 12 + 3 + tag + 1 + 4 + size != length)
      return false;
    begin_ += fileserver::kFrameHeaderSize + length;
    return true;
  }

  // Reads one HTTP/1.1 response with a Content-Length: its status code and
  // body size. False on a timeout, a closed connection or a malformed head.
  bool ReadHttpReply(int& code, uint32_t& size) {
    size_t head = 0;
    for (size_t scanned = 0;;) {
      const std::string_view have(buffer_.data() + begin_, end_ - begin_);
      const size_t blank = have.find("\r\n\r\n", scanned);
      if (blank != std::string_view::npos) {
        head = blank + 4;
        break;
      }
      if (have.size() > kMaxHead) return false;
      scanned = have.size() >= 3 ? have.size() - 3 : 0;
      if (!Fill(have.size() + 1)) return false;
    }
    const std::string_view text(buffer_.data() + begin_, head);
    if (text.size() < 12 || text.substr(0, 5) != "HTTP/") return false;
    code = std::atoi(text.data() + 9);
    std::optional<uint64_t> length;
    for (size_t at = text.find("\r\n"); at + 2 < text.size(); at = text.find("\r\n", at + 2)) {
      const std::string_view line = text.substr(at + 2);
      constexpr std::string_view kLength = "content-length:";
      if (line.size() > kLength.size() &&
          ::strncasecmp(line.data(), kLength.data(), kLength.size()) == 0)
        length = std::strtoull(line.data() + kLength.size(), nullptr, 10);
    }
    if (!length || *length > UINT32_MAX || !Fill(head + *length)) return false;
    size = static_cast<uint32_t>(*length);
    begin_ += head + *length;
    return true;
  }

 private:
  static constexpr size_t kMaxHead = 16384;

  // Until at least n unread bytes are buffered.
  bool Fill(size_t n) {
    if (begin_ == end_) begin_ = end_ = 0;
    if (buffer_.size() - begin_ < n) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
      if (buffer_.size() < n) buffer_.resize(n);
    }
    while (end_ - begin_ < n) {
      const ssize_t got = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
      if (got <= 0) return false;
      end_ += static_cast<size_t>(got);
    }
    return true;
  }

  int fd_ = -1;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  size_t begin_ = 0;
  size_t end_ = 0;
};

void RunConnection(const tagOptions& options, const std::vector<std::string>& names,
                   CRequestBudget& budget, tagConnectionResult& result) {
  CLoadConnection connection;
  if (!connection.Connect(options.port, options.http)) {
    ++result.failures;
    return;
  }
  // echo1 = slot, echo2 = request number; the slot remembers its send time.
  // HTTP answers in order: the slots of the requests sent, oldest first.
  std::vector<Clock::time_point> sent(static_cast<size_t>(options.inflight));
  std::deque<uint32_t> http_slots;
  std::string request;
  int outstanding = 0;
  auto send = [&](uint32_t slot) {
    const std::optional<uint64_t> n = budget.Take();
    if (!n) return false;
    const std::string& name = names[*n % names.size()];
    if (options.http) {
      request = "GET /" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      http_slots.push_back(slot);
    } else {
      request = fileserver::EncodeGetFile(slot, static_cast<uint32_t>(*n), 0, "b", name);
    }
    sent[slot] = Clock::now();
    if (!connection.Send(request)) {
      ++result.failures;
      return false;
    }
    ++outstanding;
    return true;
  };
  for (int slot = 0; slot < options.inflight; ++slot) {
    if (!send(static_cast<uint32_t>(slot))) break;
  }
  while (outstanding > 0) {
    uint32_t slot = 0;
    uint8_t status = 0;
    uint32_t size = 0;
    bool read = false;
    if (options.http) {
      int code = 0;
      read = connection.ReadHttpReply(code, size) && !http_slots.empty();
      if (read) {
        slot = http_slots.front();
        http_slots.pop_front();
        status = code == 200 ? fileserver::kFileStatusOk : fileserver::kFileStatusFailed;
      }
    } else {
      read = connection.ReadReply(slot, status, size);
    }
    if (!read || slot >= sent.size()) {
      result.failures += static_cast<uint64_t>(outstanding);
      return;
    }
    --outstanding;
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent[slot]);
    result.latencies_us.push_back(static_cast<uint32_t>(took.count()));
    ++result.requests;
    if (status != fileserver::kFileStatusOk) {
      ++result.failures;
    } else {
      result.bytes += size;
    }
    send(slot);
  }
}

bool ParseOptions(int argc, char** argv, tagOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--once") {
      options.once = true;
      continue;
    }
    if (arg == "--http") {
      options.http = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--port") {
      options.port = std::atoi(value);
    } else if (arg == "--names") {
      options.names_file = value;
    } else if (arg == "--connections") {
      options.connections = std::atoi(value);
    } else if (arg == "--inflight") {
      options.inflight = std::atoi(value);
    } else if (arg == "--seconds") {
      options.seconds = std::atof(value);
    } else if (arg == "--max-requests") {
      options.max_requests = std::strtoull(value, nullptr, 10);
    } else {
      return false;
    }
  }
  return options.port > 0 && !options.names_file.empty() && options.connections > 0 &&
         options.connections <= 256 && options.inflight > 0 && options.inflight <= 4096 &&
         options.seconds > 0 && options.seconds <= 600;
}

double Percentile(const std::vector<uint32_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()));
  return sorted[at] / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  tagOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: load_client --port P --names FILE [--connections M] [--inflight N]"
                 " [--seconds S] [--max-requests R] [--once] [--http]\n");
    return 2;
  }
  std::vector<std::string> names;
  std::ifstream in(options.names_file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  if (names.empty()) {
    std::fprintf(stderr, "load_client: no names in %s\n", options.names_file.c_str());
    return 2;
  }

  const uint64_t limit = options.once ? names.size() : options.max_requests;
  const Clock::time_point start = Clock::now();
  CRequestBudget budget(limit, start + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options.seconds)));
  std::vector<tagConnectionResult> results(static_cast<size_t>(options.connections));
  {
    std::vector<std::jthread> threads;
    for (auto& result : results) {
      threads.emplace_back([&] { RunConnection(options, names, budget, result); });
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  tagConnectionResult total;
  for (auto& result : results) {
    total.requests += result.requests;
    total.bytes += result.bytes;
    total.failures += result.failures;
    total.latencies_us.insert(total.latencies_us.end(), result.latencies_us.begin(),
                              result.latencies_us.end());
  }
  std::sort(total.latencies_us.begin(), total.latencies_us.end());
  std::printf(
      "requests=%llu seconds=%.3f bytes=%llu rps=%.0f mbps=%.1f p50_ms=%.3f p99_ms=%.3f "
      "failures=%llu\n",
      static_cast<unsigned long long>(total.requests), elapsed,
      static_cast<unsigned long long>(total.bytes), total.requests / elapsed,
      total.bytes / elapsed / 1e6, Percentile(total.latencies_us, 0.50),
      Percentile(total.latencies_us, 0.99), static_cast<unsigned long long>(total.failures));
  return total.failures == 0 ? 0 : 1;
}
