#pragma once
// A real HTTP server on 127.0.0.1 for the client tests.
//
// Routes:
//   GET  /hello           200 "hello world"
//   GET  /missing         404 "not here"
//   GET  /bytes/<n>       200 with n bytes of a fixed pattern (PatternBytes)
//   GET  /headers         200 with the request's header lines, one per line
//   GET  /redirect-hello  302 to /hello
//   GET  /redirect-file   302 to file:///etc/passwd
//   GET  /hold            blocks until released, then 200 "held"; counts the
//                         requests that arrived and how many ran at once
//   POST /echo            200 with the request body

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http_test {

std::vector<uint8_t> PatternBytes(size_t size);

class TestServer {
 public:
  TestServer();
  // Releases every held request, then stops the server.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const;

  // /hold bookkeeping.
  int Arrived();
  int Concurrent();
  int MaxConcurrent();
  bool WaitForArrived(int count, std::chrono::milliseconds limit);
  void ReleaseOne();
  void ReleaseAll();

 private:
  void Hold();

  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int concurrent_ = 0;
  int max_concurrent_ = 0;
  int release_tokens_ = 0;
  bool release_all_ = false;
};

// A loopback port on which nothing listens: the socket stays bound (so no one
// else takes the port) but never listens, so connections are refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

}  // namespace http_test
