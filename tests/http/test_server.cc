#include "tests/http/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace http_test {

std::vector<uint8_t> PatternBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + 3) & 0xff);
  return bytes;
}

TestServer::TestServer() {
  // More workers than the client's 30 transfers, so the server never limits
  // the concurrency the tests measure.
  server_.new_task_queue = [] { return new httplib::ThreadPool(48); };

  server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello world", "text/plain");
  });
  server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  server_.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const auto bytes = PatternBytes(std::stoul(req.matches[1]));
    res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
  });
  server_.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
    std::string text;
    for (const auto& [name, value] : req.headers) text += name + ": " + value + "\n";
    res.set_content(text, "text/plain");
  });
  server_.Get("/redirect-hello",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
  server_.Get("/redirect-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/passwd");
  });
  server_.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
    Hold();
    res.set_content("held", "text/plain");
  });
  server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body, "application/octet-stream");
  });

  port_ = server_.bind_to_any_port("127.0.0.1");
  // The socket listens already; connections wait in the backlog until the
  // accept loop runs.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
}

TestServer::~TestServer() {
  ReleaseAll();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestServer::Hold() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++arrived_;
  ++concurrent_;
  max_concurrent_ = std::max(max_concurrent_, concurrent_);
  changed_.notify_all();
  changed_.wait(lock, [this] { return release_all_ || release_tokens_ > 0; });
  if (!release_all_) --release_tokens_;
  --concurrent_;
  changed_.notify_all();
}

int TestServer::Arrived() {
  std::lock_guard<std::mutex> guard(mutex_);
  return arrived_;
}

int TestServer::Concurrent() {
  std::lock_guard<std::mutex> guard(mutex_);
  return concurrent_;
}

int TestServer::MaxConcurrent() {
  std::lock_guard<std::mutex> guard(mutex_);
  return max_concurrent_;
}

bool TestServer::WaitForArrived(int count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return arrived_ >= count; });
}

void TestServer::ReleaseOne() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++release_tokens_;
  changed_.notify_all();
}

void TestServer::ReleaseAll() {
  std::lock_guard<std::mutex> guard(mutex_);
  release_all_ = true;
  changed_.notify_all();
}

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace http_test
