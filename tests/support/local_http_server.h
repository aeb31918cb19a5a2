#pragma once
// Local HTTP servers for tests: cpp-httplib on 127.0.0.1 at a free port,
// and a gate that holds chosen requests until the test releases them.
//
// Threads: routes run on the server's worker threads; everything else is
// called from the test's thread. Linking this library also links the
// ThreadSanitizer suppressions for cpp-httplib (tsan_httplib_suppressions.cc).

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace test_support {

class LocalHttpServer {
 public:
  // `workers`: handler threads; more than the client's parallel transfers
  // when a test measures the client's concurrency.
  explicit LocalHttpServer(int workers = 8);
  // Stop().
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Routes are added here before Start().
  httplib::Server& server() { return server_; }

  // Binds a free loopback port and runs the accept loop on its own thread;
  // returns once the loop runs (a stop that came before it would be lost
  // and its join would hang). False when no port could be bound.
  bool Start();
  // Ends the accept loop and joins its thread. Release held requests first.
  void Stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(std::string_view path = "/") const;

 private:
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};

// Holds requests until released, counting those that arrived, those held
// now and the most held at once.
class RequestGate {
 public:
  // From a route: counts the request and blocks until a release lets it go.
  void Pass();

  int Arrived();
  int HeldNow();
  int MaxHeld();
  bool WaitForArrived(int count, std::chrono::milliseconds limit);
  // Lets one held (or the next) request go.
  void ReleaseOne();
  // Lets every request go, now and later.
  void ReleaseAll();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int held_now_ = 0;
  int max_held_ = 0;
  int release_tokens_ = 0;
  bool release_all_ = false;
};

}  // namespace test_support
