#pragma once
// A content-delivery server on 127.0.0.1 for the file server tests.
//
// Serves files put in memory (Put) or, failing that, files of a folder
// (ServeFolder); anything else is a 404 with kNotFoundBody. Counts the
// requests per path, and can hold the requests of chosen paths until they
// are released, tracking how many are held at once.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fileserver_test {

inline constexpr char kNotFoundBody[] = "<html>no such file here</html>";

class CdnTestServer {
 public:
  CdnTestServer();
  // Releases every held request, then stops.
  ~CdnTestServer();
  CdnTestServer(const CdnTestServer&) = delete;
  CdnTestServer& operator=(const CdnTestServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:port/"
  std::string BaseUrl() const;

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
  int HeldArrived();
  int HeldNow();
  int MaxHeld();
  bool WaitForHeldArrived(int count, std::chrono::milliseconds limit);
  void ReleaseOne();
  void ReleaseAll();

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);
  void WaitForRelease(std::unique_lock<std::mutex>& lock);

  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::vector<std::string>> sequences_;
  std::string folder_;
  std::set<std::string> held_paths_;
  std::map<std::string, int> hits_;
  int total_hits_ = 0;
  int held_arrived_ = 0;
  int held_now_ = 0;
  int max_held_ = 0;
  int release_tokens_ = 0;
  bool release_all_ = false;
};

}  // namespace fileserver_test
