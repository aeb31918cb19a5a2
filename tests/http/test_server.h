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
//   GET  /hold-port       as /hold, answering with the client's port (which
//                         tells its connections apart)
//   POST /echo            200 with the request body

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/local_http_server.h"

namespace http_test {

std::vector<uint8_t> PatternBytes(size_t size);

class TestServer {
 public:
  TestServer();
  // Releases every held request, then stops the server.
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return server_.port(); }
  std::string Url(const std::string& path) const { return server_.Url(path); }

  // /hold bookkeeping.
  int Arrived() { return hold_.Arrived(); }
  int Concurrent() { return hold_.HeldNow(); }
  int MaxConcurrent() { return hold_.MaxHeld(); }
  bool WaitForArrived(int count, std::chrono::milliseconds limit) {
    return hold_.WaitForArrived(count, limit);
  }
  void ReleaseOne() { hold_.ReleaseOne(); }
  void ReleaseAll() { hold_.ReleaseAll(); }

 private:
  // More workers than the client's 30 transfers, so the server never
  // limits the concurrency the tests measure.
  test_support::LocalHttpServer server_{48};
  test_support::RequestGate hold_;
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
