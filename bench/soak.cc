// soak: the real file server (launcher-serve, a child process) under a
// hostile load, against a content server that misbehaves on purpose.
//
//   soak --serve PATH [--requests N] [--connections M] [--names K]
//        [--idle-seconds S] [--seed X] [--work DIR]
//
// The content server (in this process, raw sockets, 127.0.0.1) answers each
// request with a fault chosen at random: none, a body cut short with its
// length announced, one cut short without a length, a reset, a 500, a delay
// before a good answer, or wrong bytes of the right length. M connections
// (one thread each) send N requests in all for K names, a few at a time,
// and drop their connection now and then: right after a request, or in the
// middle of a reply. Every reply is checked against the original bytes.
//
// Prints one table: crashes of the server, malformed replies, status-0
// replies whose bytes differ from the original where the dictionary could
// tell (CRC-checked names), good downloads per name (max), the server's
// resident set before the load, after it and after S idle seconds, and
// latencies. Exit status 0 when every target is met.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fileserver/check_value.h"
#include "fileserver/hash_dictionary.h"
#include "fileserver/session_protocol.h"
#include "tests/fileserver/session_test_client.h"

// Runs a soak test of the file server. It builds random resources and a dictionary of their check
// values, then starts an in-process HTTP content server that injects random faults. It spawns the
// file server as a child process pointed at that content server and drives it with many client
// threads that speak the session protocol. CFaultServer gives each accepted connection its own
// thread and keeps its counters under one mutex, while the client threads share only an atomic
// request budget and each fills its own tagTally. main starts the content server before the child,
// because the child's CDN address carries the content server's port, and stops it only after the
// child has exited.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Filled by ParseOptions; the defaults hold unless a flag overrides them. serve and work have no
// default and must be given.
struct tagOptions {
  std::string serve;
  uint64_t requests = 20000;
  int connections = 100;
  int names = 400;
  int idle_seconds = 45;
  uint32_t seed = 1;
  std::string work;
};

// ---- content --------------------------------------------------------------

struct tagResource {
  std::string name;
  std::string bytes;
  // Decides which tally a status-0 reply with wrong bytes lands in: wrong_checked for a
  // CRC-checked name, wrong_unchecked otherwise.
  bool checked;  // CRC-checked: the dictionary can tell wrong bytes
};

// Deterministic for a given seed, so the same names and bytes come back on every run with that
// seed. Names are spread over 16 directories by i % 16, so i = 37 gives "soak/5/r37.swf" and i =
// 40 gives "soak/8/r40.bin".
std::vector<tagResource> MakeResources(int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<tagResource> resources;
  for (int i = 0; i < count; ++i) {
    tagResource r;
    // One in ten is checked by size only, as unlisted extensions are.
    r.checked = i % 10 != 0;
    r.name =
        "soak/" + std::to_string(i % 16) + "/r" + std::to_string(i) + (r.checked ? ".swf" : ".bin");
    // Mostly small, some large: 1 KiB .. 256 KiB, every 50th 1 MiB.
    size_t size = 1024 + random() % (255 * 1024);
    // The random size is still drawn first, so the generator's sequence does not depend on which
    // items are forced to 1 MiB. The range is 1024 up to 262143 bytes, and i = 0, 50, 100, ... get
    // exactly 1048576 bytes.
    if (i % 50 == 0) size = 1 << 20;
    r.bytes.resize(size);
    for (auto& c : r.bytes) c = static_cast<char>(random());
    resources.push_back(std::move(r));
  }
  return resources;
}

// ---- the misbehaving content server --------------------------------------

enum Fault {
  kNone,
  kCutWithLength,
  kCutWithoutLength,
  kReset,
  kServerError,
  kDelay,
  kWrongBytes,
  kFaults
};
// Indexed by Fault, in the same order as the enumerators.
constexpr const char* kFaultNames[kFaults] = {
    "none", "cut with length", "cut without length", "reset", "500", "delay", "wrong bytes"};
// Per mille of requests that get each fault.
constexpr int kFaultPerMille[kFaults] = {650, 60, 60, 60, 60, 60, 50};

// A minimal HTTP/1.1 server on loopback. It serves the resources by name and counts, per name, how
// often each was requested and how often it went out whole with no fault. It keeps a pointer to
// the resource vector, which must outlive it. Start must succeed before port() means anything, and
// Stop (also run by the destructor) joins every thread.
class CFaultServer {
 public:
  explicit CFaultServer(const std::vector<tagResource>& resources, uint32_t seed) : random_(seed) {
    // Keys are names without a leading slash; Serve strips the '/' from the request path so that
    // lookups match.
    for (size_t i = 0; i < resources.size(); ++i) index_[resources[i].name] = i;
    resources_ = &resources;
    good_downloads_.assign(resources.size(), 0);
    requests_.assign(resources.size(), 0);
  }
  ~CFaultServer() { Stop(); }

  bool Start() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_fd_, SOMAXCONN) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return false;
    }
    port_ = ntohs(address.sin_port);
    accept_thread_ = std::thread([this] { AcceptLoop(); });
    return true;
  }

  // The exchange makes a second call, including the one from the destructor, return at once. The
  // accept thread is joined before workers_ is read, so no worker can be appended while the join
  // loop runs.
  void Stop() {
    if (stopping_.exchange(true)) return;
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (accept_thread_.joinable()) accept_thread_.join();
    ::close(listen_fd_);
    {
      std::lock_guard lock(mutex_);
      // Shutting down each accepted socket wakes any worker blocked in recv, so every worker
      // leaves its loop and can be joined.
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_) worker.join();
  }

  int port() const { return port_; }
  // Dereferences max_element, so it needs at least one resource; ParseOptions rejects names <= 0.
  int MaxGoodDownloads() {
    std::lock_guard lock(mutex_);
    return *std::max_element(good_downloads_.begin(), good_downloads_.end());
  }
  int NamesDownloaded() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(good_downloads_.begin(), good_downloads_.end(), [](int n) { return n > 0; }));
  }
  int MaxRequests() {
    std::lock_guard lock(mutex_);
    return *std::max_element(requests_.begin(), requests_.end());
  }
  uint64_t FaultCount(int fault) {
    std::lock_guard lock(mutex_);
    return fault_counts_[fault];
  }
  // Counts every request that matched a name, whatever fault it got; requests for unknown paths
  // are not counted.
  uint64_t TotalRequests() {
    std::lock_guard lock(mutex_);
    uint64_t total = 0;
    for (uint64_t n : fault_counts_) total += n;
    return total;
  }

 private:
  void AcceptLoop() {
    while (!stopping_) {
      // Blocks until a client arrives. Stop's shutdown of the listening socket makes this call
      // fail, and the stopping_ check then ends the loop.
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      open_fds_.push_back(fd);
      workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Walks the cumulative per-mille bands. The weights add up to 1000, so every roll lands in a
  // band. For example, roll 700 gives 700 - 650 = 50 < 60, which is kCutWithLength. Roll 710
  // leaves 60, which is not below 60, so one more step leaves 0 and picks kCutWithoutLength.
  Fault PickFault() {
    std::lock_guard lock(mutex_);
    int roll = static_cast<int>(random_() % 1000);
    for (int f = 0; f < kFaults; ++f) {
      if (roll < kFaultPerMille[f]) return static_cast<Fault>(f);
      roll -= kFaultPerMille[f];
    }
    return kNone;
  }

  // Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a closed
  // peer into an error instead of SIGPIPE.
  static bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // One thread per connection, which handles keep-alive requests in turn. Bytes past one request's
  // blank line stay in buffer, so pipelined requests are answered in order without another recv.
  void Serve(int fd) {
    std::string buffer;
    char chunk[4096];
    bool keep = true;
    while (keep && !stopping_) {
      size_t end;
      // Only the request head is read, up to its blank line; a request body is never expected or
      // consumed.
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
          keep = false;
          break;
        }
        buffer.append(chunk, static_cast<size_t>(n));
      }
      if (!keep) break;
      const std::string head = buffer.substr(0, end);
      buffer.erase(0, end + 4);
      // "GET /path HTTP/1.1"
      const size_t space = head.find(' ');
      const size_t space2 = head.find(' ', space + 1);
      // For "GET /soak/5/r37.swf HTTP/1.1", space is 3 and the path starts at index 5, which gives
      // "soak/5/r37.swf".
      std::string path = head.substr(space + 2, space2 - space - 2);
      keep = Answer(fd, path);
    }
    ::close(fd);
  }

  // False when the connection is done with.
  bool Answer(int fd, const std::string& path) {
    const auto found = index_.find(path);
    if (found == index_.end()) {
      SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
      return true;
    }
    const size_t index = found->second;
    const std::string& bytes = (*resources_)[index].bytes;
    const Fault fault = PickFault();
    {
      std::lock_guard lock(mutex_);
      // The per-name request count includes faulty answers. MaxRequests reports its maximum in the
      // summary line.
      ++requests_[index];
      ++fault_counts_[fault];
    }
    const std::string ok_head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
        std::to_string(bytes.size()) + "\r\n\r\n";
    switch (fault) {
      case kCutWithLength:
        // The header promises the full length, but only half the body is sent before the close, so
        // a reader sees a short body.
        SendAll(fd, ok_head + bytes.substr(0, bytes.size() / 2));
        return false;
      case kCutWithoutLength:
        // No Content-Length here, so the only end of the body is the close, and the client cannot
        // tell from the framing that the body is short.
        SendAll(fd,
                "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + bytes.substr(0, bytes.size() / 2));
        return false;
      case kReset: {
        // Linger on with a zero timeout makes the close in Serve send a reset instead of a normal
        // FIN.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        return false;
      }
      case kServerError:
        return SendAll(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nerror");
      case kWrongBytes: {
        std::string wrong = bytes;
        // Inverts bytes 0, 997, 1994, and so on, keeping the length. A 1024-byte body has bytes 0
        // and 997 inverted.
        for (size_t i = 0; i < wrong.size(); i += 997) wrong[i] = static_cast<char>(~wrong[i]);
        return SendAll(fd, ok_head + wrong);
      }
      case kDelay:
        // Waits 200 ms plus index % 1300 ms; for example, index 150 waits 350 ms. The good answer
        // then follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + index % 1300));
        [[fallthrough]];
      case kNone:
      default: {
        const bool sent = SendAll(fd, ok_head + bytes);
        if (sent) {
          std::lock_guard lock(mutex_);
          // Counted only when the whole unfaulted body was handed to the socket. This count feeds
          // the table's target of one good download per name.
          ++good_downloads_[index];
        }
        return sent;
      }
    }
  }

  const std::vector<tagResource>* resources_ = nullptr;
  std::map<std::string, size_t> index_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::mutex mutex_;
  std::mt19937 random_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
  std::vector<int> good_downloads_;
  std::vector<int> requests_;
  uint64_t fault_counts_[kFaults] = {};
};

// ---- the file server as a child process ----------------------------------

long RssKiB(pid_t pid) {
  // Reads the kernel's status file for the process. atol skips the padding after "VmRSS:" and
  // stops at the " kB" unit, so the value is in KiB.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  // -1 when the file or line is absent, for example when the process is gone.
  return -1;
}

struct tagChild {
  pid_t pid = -1;
  int port = 0;
};

// Spawns the file server and waits for its first stdout line, "port N", which gives the port it
// actually listens on.
std::optional<tagChild> StartServe(const tagOptions& options, const std::string& cache,
                                   const std::string& cdn, const std::string& dictionary) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on fd 1 does not inherit O_CLOEXEC, so the child keeps its stdout across exec
  // while both pipe ends close in it.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string err = options.work + "/serve.err";
  // The child's stderr goes to serve.err in the work directory, which the startup error message
  // points to.
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {options.serve, "--cache",  cache,    "--cdn", cdn,
                                   "--dict",      dictionary, "--port", "31000", "--log"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  tagChild child;
  const int rc =
      posix_spawn(&child.pid, options.serve.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string line;
  char c;
  pollfd wait{out[0], POLLIN, 0};
  while (::poll(&wait, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  if (!line.starts_with("port ")) return std::nullopt;
  // "port 31123" gives 31123.
  child.port = std::atoi(line.c_str() + 5);
  return child;
}

// ---- the clients -----------------------------------------------------------

struct tagTally {
  uint64_t answered = 0;
  uint64_t failed = 0;           // status 1
  uint64_t malformed = 0;        // a reply that breaks the protocol
  uint64_t wrong_checked = 0;    // status 0, wrong bytes, dictionary could tell
  uint64_t wrong_unchecked = 0;  // status 0, wrong bytes, size-checked name
  // Every request still outstanding on a connection whose read timed out is counted here.
  uint64_t unanswered = 0;       // no reply within the wait on a kept connection
  // Connections the client chose to abandon, either right after sending or in the middle of a
  // reply.
  uint64_t drops = 0;
  uint64_t connect_failures = 0;
  std::vector<uint32_t> latency_us;
};

// A blocking session-protocol connection with a receive buffer. Fill only appends to the buffer,
// and the caller consumes the buffer through buffer().
class CClient {
 public:
  static constexpr int kReplyWaitMs = 60000;

  ~CClient() { Close(); }
  // Opens a new socket without closing the old one, so callers must Close first, as RunClient
  // does. After the 4-byte greeting exchange, which waits up to 10 s, the reply bytes are erased.
  // Anything the server sent after them stays buffered for the first reply.
  bool Connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    buffer_.clear();
    return Send("QZQK") && Fill(4, 10000) && buffer_.substr(0, 4) == "ZHZX" &&
           (buffer_.erase(0, 4), true);
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Until `n` bytes are buffered; false on timeout or close.
  bool Fill(size_t n, int wait_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
    char chunk[65536];
    while (buffer_.size() < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd wait{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) return false;
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
    return true;
  }
  std::string& buffer() { return buffer_; }

 private:
  int fd_ = -1;
  std::string buffer_;
};

enum class ReplyResult { kOk, kTimeout, kMalformed };

// The tag a request carries: "t" and its echo word.
std::string TagOf(uint32_t echo) {
  std::string tag = std::to_string(echo);
  tag.insert(tag.begin(), 't');
  return tag;
}

// Reads one reply 2 and checks it against what was asked for.
ReplyResult ReadReply(CClient& client, const std::vector<tagResource>& resources,
                      const std::map<uint32_t, std::pair<size_t, Clock::time_point>>& outstanding,
                      const std::string& cdn, tagTally& tally, uint32_t* echo_out) {
  using fileserver::LoadU32;
  // The 8-byte frame header holds the magic word and then the payload length.
  if (!client.Fill(8, CClient::kReplyWaitMs)) return ReplyResult::kTimeout;
  std::string& b = client.buffer();
  if (LoadU32(b.data()) != fileserver::kFrameMagic) return ReplyResult::kMalformed;
  const uint32_t length = LoadU32(b.data() + 4);
  // 21 is the smallest payload: a command byte, three echo words, a 2-byte tag length with an
  // empty tag and its zero byte, a status byte and a 4-byte size.
  if (length < 1 + 12 + 3 + 1 + 4 || length > (64u << 20)) return ReplyResult::kMalformed;
  if (!client.Fill(8 + length, CClient::kReplyWaitMs)) return ReplyResult::kTimeout;
  const char* p = b.data() + 8;
  const char* end = p + length;
  if (*p++ != fileserver::kCommandGetFile) return ReplyResult::kMalformed;
  const uint32_t echo1 = LoadU32(p), echo2 = LoadU32(p + 4), echo3 = LoadU32(p + 8);
  p += 12;
  // Replies may come in any order within a batch, so they are matched to their request by the
  // first echo word. The other two words must be what RunClient sent: three times the echo, and
  // 0x50AC.
  const auto it = outstanding.find(echo1);
  if (it == outstanding.end() || echo2 != echo1 * 3 || echo3 != 0x50AC)
    return ReplyResult::kMalformed;
  const tagResource& resource = resources[it->second.first];
  // The tag length is two bytes, low byte first.
  const size_t tag_length = static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8;
  // Leaves room for the tag, its zero terminator, the status byte and the size word before
  // anything is read from them.
  if (end - p < static_cast<ptrdiff_t>(2 + tag_length + 1 + 1 + 4)) return ReplyResult::kMalformed;
  if (std::string_view(p + 2, tag_length) != TagOf(echo1) || p[2 + tag_length] != 0)
    return ReplyResult::kMalformed;
  p += 2 + tag_length + 1;
  const uint8_t status = static_cast<uint8_t>(*p++);
  const uint32_t size = LoadU32(p);
  p += 4;
  if (status == fileserver::kFileStatusOk) {
    // The payload after the size word must be exactly the file, with nothing before or after it.
    if (static_cast<size_t>(end - p) != size) return ReplyResult::kMalformed;
    if (std::string_view(p, size) != resource.bytes) {
      ++(resource.checked ? tally.wrong_checked : tally.wrong_unchecked);
    }
  } else if (status == fileserver::kFileStatusFailed) {
    if (end - p < 3) return ReplyResult::kMalformed;
    const size_t address_length = static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8;
    if (static_cast<size_t>(end - p) != 2 + address_length + 1 ||
        std::string_view(p + 2, address_length) != cdn + resource.name)
      return ReplyResult::kMalformed;
    ++tally.failed;
  } else {
    return ReplyResult::kMalformed;
  }
  ++tally.answered;
  // Measured from when the request was queued into its batch until its reply was parsed.
  tally.latency_us.push_back(static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - it->second.second)
          .count()));
  *echo_out = echo1;
  // Consumes exactly one frame, so a following reply already in the buffer starts at offset 0 on
  // the next call.
  b.erase(0, 8 + length);
  return ReplyResult::kOk;
}

// Loops until the shared budget is spent. Each fetch_add claims one request, so across all threads
// exactly total requests are sent. Echo words keep counting across reconnects, so they stay unique
// within one client.
void RunClient(int port, const std::vector<tagResource>& resources, const std::string& cdn,
               std::atomic<uint64_t>& budget, uint64_t total, uint32_t seed, tagTally& tally) {
  std::mt19937 random(seed);
  CClient client;
  bool connected = false;
  uint32_t next_echo = 1;
  while (true) {
    if (!connected) {
      // Also closes the socket left over after a failed Connect or an abandoned connection.
      client.Close();
      connected = client.Connect(port);
      if (!connected) {
        ++tally.connect_failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Retries every 50 ms while other threads still have requests to send, and gives up once
        // the budget is spent.
        if (budget.load() >= total) return;
        continue;
      }
    }
    // A few requests in flight at once.
    const int batch = 1 + static_cast<int>(random() % 4);
    std::map<uint32_t, std::pair<size_t, Clock::time_point>> outstanding;
    std::string frames;
    for (int i = 0; i < batch; ++i) {
      if (budget.fetch_add(1) >= total) break;
      const size_t index = random() % resources.size();
      const uint32_t echo = next_echo++;
      outstanding[echo] = {index, Clock::now()};
      frames +=
          fileserver::EncodeGetFile(echo, echo * 3, 0x50AC, TagOf(echo), resources[index].name);
    }
    // The budget ran out before this batch got its first request.
    if (outstanding.empty()) return;
    if (!client.Send(frames)) {
      connected = false;
      continue;
    }
    const uint32_t roll = random() % 1000;
    // About 3% of batches drop the connection right after sending. Their requests are counted as
    // drops, not as unanswered.
    if (roll < 30) {  // gone right after asking
      ++tally.drops;
      connected = false;
      continue;
    }
    // Rolls 30 to 44, about 1.5% of batches, read some of a reply and then drop the connection.
    const bool drop_mid_reply = roll < 45;
    while (!outstanding.empty()) {
      if (drop_mid_reply) {
        // Waits up to 5 s for at least one more byte. Then the loop exits with requests still
        // outstanding, which forces a reconnect.
        client.Fill(client.buffer().size() + 1, 5000);  // some bytes of a reply, then gone
        break;
      }
      uint32_t echo = 0;
      const ReplyResult result = ReadReply(client, resources, outstanding, cdn, tally, &echo);
      if (result == ReplyResult::kOk) {
        outstanding.erase(echo);
        continue;
      }
      if (result == ReplyResult::kMalformed) ++tally.malformed;
      // A timeout gives up on every request still in the batch and counts each of them.
      if (result == ReplyResult::kTimeout) tally.unanswered += outstanding.size();
      break;
    }
    // Any request left unanswered means the stream can no longer be trusted, so the connection is
    // dropped.
    if (!outstanding.empty()) {
      if (drop_mid_reply) ++tally.drops;
      connected = false;
    }
  }
}

// Takes the sorted microseconds at index p times the count, capped at the last element, and
// returns milliseconds. With 10 samples, p = 0.5 takes index 5 and p = 1.0 takes the maximum.
double Percentile(const std::vector<uint32_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))] / 1000.0;
}

// Flags come in flag-value pairs. An odd argc guarantees there is no flag without a value, and an
// unknown flag fails the parse.
bool ParseOptions(int argc, char** argv, tagOptions& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--serve")
      o.serve = value;
    else if (arg == "--requests")
      o.requests = std::strtoull(value, nullptr, 10);
    else if (arg == "--connections")
      o.connections = std::atoi(value);
    else if (arg == "--names")
      o.names = std::atoi(value);
    else if (arg == "--idle-seconds")
      o.idle_seconds = std::atoi(value);
    else if (arg == "--seed")
      o.seed = static_cast<uint32_t>(std::atoi(value));
    else if (arg == "--work")
      o.work = value;
    else
      return false;
  }
  return (argc % 2) == 1 && !o.serve.empty() && !o.work.empty() && o.connections > 0 && o.names > 0;
}

}  // namespace

int main(int argc, char** argv) {
  tagOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: soak --serve PATH --work DIR [--requests N] [--connections M] [--names K]"
                 " [--idle-seconds S] [--seed X]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<tagResource> resources = MakeResources(options.names, options.seed);
  const std::string cache = options.work + "/cache/";
  fs::create_directories(cache);
  std::string dictionary;
  for (const tagResource& r : resources) {
    // Checked names get a CRC record and the rest a size record, so the dictionary can catch wrong
    // bytes only for checked names.
    const auto kind = r.checked ? fileserver::CheckKind::kCrc : fileserver::CheckKind::kSize;
    fileserver::HashDictionary::AppendRecord(
        dictionary, r.name, fileserver::CheckValueOfBuffer(kind, r.bytes.data(), r.bytes.size()));
  }
  const std::string dictionary_path = options.work + "/hashdict.txt";
  std::ofstream(dictionary_path, std::ios::binary) << dictionary;

  // Seeded differently from the resources, so the fault sequence is not tied to the byte content.
  CFaultServer content(resources, options.seed + 1);
  if (!content.Start()) {
    std::fprintf(stderr, "soak: the content server cannot listen\n");
    return 1;
  }
  // The trailing slash means the CDN prefix plus a name forms the request path that Serve parses.
  const std::string cdn = "http://127.0.0.1:" + std::to_string(content.port()) + "/";
  const std::optional<tagChild> serve = StartServe(options, cache, cdn, dictionary_path);
  if (!serve) {
    std::fprintf(stderr, "soak: launcher-serve did not start (see %s/serve.err)\n",
                 options.work.c_str());
    return 1;
  }
  // Gives the child time to settle before its baseline resident set is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long rss_before = RssKiB(serve->pid);

  std::fprintf(stderr, "soak: %llu requests, %d connections, %d names, server pid %d port %d\n",
               static_cast<unsigned long long>(options.requests), options.connections,
               options.names, serve->pid, serve->port);
  const auto start = Clock::now();
  std::atomic<uint64_t> budget{0};
  std::vector<tagTally> tallies(static_cast<size_t>(options.connections));
  {
    // Each jthread joins when this block ends, so the timing and the RSS reading below come after
    // all clients have finished.
    std::vector<std::jthread> threads;
    for (int i = 0; i < options.connections; ++i) {
      threads.emplace_back([&, i] {
        // Each client gets its own generator seed, seed * 1000 + i, and writes only to its own
        // tally, so no lock is needed.
        RunClient(serve->port, resources, cdn, budget, options.requests, options.seed * 1000 + i,
                  tallies[static_cast<size_t>(i)]);
      });
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long rss_after = RssKiB(serve->pid);

  int status = 0;
  // A nonzero result from the non-blocking wait means the child has already ended.
  bool crashed = ::waitpid(serve->pid, &status, WNOHANG) != 0;
  std::fprintf(stderr, "soak: load done in %.1f s; idle %d s\n", seconds, options.idle_seconds);
  for (int s = 0; s < options.idle_seconds && !crashed; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    crashed = ::waitpid(serve->pid, &status, WNOHANG) != 0;
  }
  const long rss_idle = crashed ? -1 : RssKiB(serve->pid);
  if (!crashed) {
    ::kill(serve->pid, SIGTERM);
    ::waitpid(serve->pid, &status, 0);
    // After SIGTERM, the child counts as crashed unless it exits normally with status 0.
    crashed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  // Stopped only after the child is gone, so the child never loses its CDN while running.
  content.Stop();

  tagTally total;
  for (auto& t : tallies) {
    total.answered += t.answered;
    total.failed += t.failed;
    total.malformed += t.malformed;
    total.wrong_checked += t.wrong_checked;
    total.wrong_unchecked += t.wrong_unchecked;
    total.unanswered += t.unanswered;
    total.drops += t.drops;
    total.connect_failures += t.connect_failures;
    total.latency_us.insert(total.latency_us.end(), t.latency_us.begin(), t.latency_us.end());
  }
  // Sorted once here because Percentile expects sorted input.
  std::sort(total.latency_us.begin(), total.latency_us.end());
  const int max_downloads = content.MaxGoodDownloads();

  std::printf(
      "\nSoak: %llu requests over %d connections (%d names, %.1f s), faults from the content "
      "server:\n",
      static_cast<unsigned long long>(options.requests), options.connections, options.names,
      seconds);
  std::printf("  content server requests %llu:",
              static_cast<unsigned long long>(content.TotalRequests()));
  for (int f = 0; f < kFaults; ++f)
    std::printf(" %s %llu%s", kFaultNames[f],
                static_cast<unsigned long long>(content.FaultCount(f)),
                f + 1 < kFaults ? "," : "\n");
  std::printf(
      "  answered %llu (status 1: %llu), client drops %llu, unanswered %llu, connect failures "
      "%llu\n",
      static_cast<unsigned long long>(total.answered),
      static_cast<unsigned long long>(total.failed), static_cast<unsigned long long>(total.drops),
      static_cast<unsigned long long>(total.unanswered),
      static_cast<unsigned long long>(total.connect_failures));
  std::printf(
      "  names downloaded %d of %d; most content-server requests for one name %d;"
      " wrong bytes the dictionary cannot tell (size-checked names) %llu\n",
      content.NamesDownloaded(), options.names, content.MaxRequests(),
      static_cast<unsigned long long>(total.wrong_unchecked));
  std::printf("  latency p50 %.1f ms, p99 %.1f ms, max %.1f ms\n\n",
              Percentile(total.latency_us, 0.5), Percentile(total.latency_us, 0.99),
              Percentile(total.latency_us, 1.0));

  struct tagRow {
    const char* name;
    std::string value;
    const char* target;
    bool met;
  };
  auto mb = [](long kib) {
    // KiB to whole MB, rounded down; a missing reading (-1) shows as "-".
    return kib < 0 ? std::string("-") : std::to_string(kib / 1024) + " MB";
  };
  const std::vector<tagRow> rows = {
      {"crashes", crashed ? "1" : "0", "0", !crashed},
      {"malformed replies", std::to_string(total.malformed), "0", total.malformed == 0},
      {"unanswered requests", std::to_string(total.unanswered), "0", total.unanswered == 0},
      {"status-0 wrong bytes (dictionary could tell)", std::to_string(total.wrong_checked), "0",
       total.wrong_checked == 0},
      {"good downloads per name (max)", std::to_string(max_downloads), "1", max_downloads == 1},
      {"RSS before / after / after idle",
       mb(rss_before) + " / " + mb(rss_after) + " / " + mb(rss_idle), "idle <= 2 x before",
       rss_idle > 0 && rss_idle <= 2 * rss_before},
      {"p99 latency", std::to_string(Percentile(total.latency_us, 0.99)).substr(0, 7) + " ms", "-",
       true},
  };
  bool all = true;
  std::printf("%-46s %-28s %-20s %s\n", "measure", "value", "target", "verdict");
  for (const tagRow& row : rows) {
    std::printf("%-46s %-28s %-20s %s\n", row.name, row.value.c_str(), row.target,
                row.met ? "met" : "MISSED");
    all = all && row.met;
  }
  // 0 only when every row is met. A usage error returns 2 earlier, and a missed target returns 1.
  return all ? 0 : 1;
}
