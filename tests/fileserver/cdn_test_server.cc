/*
 * Answers HTTP requests for the file server tests from in-memory data or a folder, while counting
 * and optionally holding them. The constructor routes every GET path to Handle and starts the
 * server. Handle strips the leading slash, counts the hit under the mutex, and may wait at the
 * gate for held paths. It then answers from a sequence, then from a Put file, then from the served
 * folder, and otherwise with a 404.
 */
#include "tests/fileserver/cdn_test_server.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fileserver_test {

CdnTestServer::CdnTestServer() {
  server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  });
  server_.Start();
}

CdnTestServer::~CdnTestServer() {
  // Held handlers wait in gate_.Pass, so they are released before the server is stopped.
  gate_.ReleaseAll();
  server_.Stop();
}

void CdnTestServer::Put(const std::string& path, const std::string& content) {
  std::lock_guard lock(mutex_);
  files_[path] = content;
}

void CdnTestServer::PutSequence(const std::string& path, std::vector<std::string> contents) {
  std::lock_guard lock(mutex_);
  sequences_[path] = std::move(contents);
}

void CdnTestServer::ServeFolder(const std::string& folder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
}

void CdnTestServer::Hold(const std::string& path) {
  std::lock_guard lock(mutex_);
  held_paths_.insert(path);
}

void CdnTestServer::Handle(const httplib::Request& request, httplib::Response& response) {
  // Stripping the slash makes "/big.swf" match the key "big.swf" given to Put and Hits.
  const std::string path = request.path.empty() ? std::string() : request.path.substr(1);
  std::unique_lock lock(mutex_);
  // The hit is counted before any hold, so a request that is still held already counts, and its
  // number picks its sequence entry.
  const int hit = ++hits_[path];
  ++total_hits_;
  if (held_paths_.count(path)) {
    // The mutex is dropped while waiting, so other requests and the tests' Put and Hits calls are
    // not blocked.
    lock.unlock();
    gate_.Pass();
    lock.lock();
  }

  if (auto sequence = sequences_.find(path);
      sequence != sequences_.end() && !sequence->second.empty()) {
    const auto& contents = sequence->second;
    // With two contents, the third request has hit 3, giving min(2, 1) = 1, so the last content
    // repeats.
    const size_t at = std::min(static_cast<size_t>(hit - 1), contents.size() - 1);
    response.set_content(contents[at], "application/octet-stream");
    return;
  }
  if (auto file = files_.find(path); file != files_.end()) {
    response.set_content(file->second, "application/octet-stream");
    return;
  }
  // Paths containing ".." are never read from the folder.
  if (!folder_.empty() && path.find("..") == std::string::npos) {
    std::ifstream in(folder_ + "/" + path, std::ios::binary);
    if (in) {
      std::ostringstream content;
      content << in.rdbuf();
      response.set_content(content.str(), "application/octet-stream");
      return;
    }
  }
  response.status = 404;
  response.set_content(kNotFoundBody, "text/html");
}

int CdnTestServer::Hits(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto hit = hits_.find(path);
  return hit == hits_.end() ? 0 : hit->second;
}

int CdnTestServer::TotalHits() {
  std::lock_guard lock(mutex_);
  return total_hits_;
}

}  // namespace fileserver_test
