#pragma once
// A content-delivery server on 127.0.0.1 for the file server tests.
//
// Serves files put in memory (Put) or, failing that, files of a folder
// (ServeFolder); anything else is a 404 with kNotFoundBody. Counts the
// requests per path, and can hold the requests of chosen paths until they
// are released, tracking how many are held at once.

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/local_http_server.h"

namespace fileserver_test {

inline constexpr char kNotFoundBody[] = "<html>no such file here</html>";

class CdnTestServer {
 public:
  CdnTestServer();
  // Releases every held request, then stops.
  ~CdnTestServer();
  CdnTestServer(const CdnTestServer&) = delete;
  CdnTestServer& operator=(const CdnTestServer&) = delete;

  int port() const { return server_.port(); }
  // "http://127.0.0.1:port/"
  std::string BaseUrl() const { return server_.Url("/"); }

  // `path` without its leading "/".
  void Put(const std::string& path, const std::string& content);
  // The n-th request of `path` gets contents[n] (the last one from then
  // on): a server whose answers change, or go wrong, between requests.
  void PutSequence(const std::string& path, std::vector<std::string> contents);
  void ServeFolder(const std::string& folder);
  // Requests of this path wait until released.
  void Hold(const std::string& path);

  int Hits(const std::string& path);
  int TotalHits();
  // Held requests that arrived so far, held now, and at most at once.
  int HeldArrived() { return gate_.Arrived(); }
  int HeldNow() { return gate_.HeldNow(); }
  int MaxHeld() { return gate_.MaxHeld(); }
  bool WaitForHeldArrived(int count, std::chrono::milliseconds limit) {
    return gate_.WaitForArrived(count, limit);
  }
  void ReleaseOne() { gate_.ReleaseOne(); }
  void ReleaseAll() { gate_.ReleaseAll(); }

 private:
  // On the server's worker threads.
  void Handle(const httplib::Request& request, httplib::Response& response);

  // More workers than the HTTP client's 30 transfers, so the server never
  // limits the concurrency the tests measure.
  test_support::LocalHttpServer server_{40};
  test_support::RequestGate gate_;

  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::vector<std::string>> sequences_;
  std::string folder_;
  std::set<std::string> held_paths_;
  std::map<std::string, int> hits_;
  int total_hits_ = 0;
};

}  // namespace fileserver_test
