#include "tests/fileserver/cdn_test_server.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fileserver_test {

CdnTestServer::CdnTestServer() {
  // More workers than the HTTP client's 30 transfers, so the server never
  // limits the concurrency the tests measure.
  server_.new_task_queue = [] { return new httplib::ThreadPool(40); };
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only ends a server that is already listening: a test shorter
  // than the thread's start would otherwise hang in the destructor's join.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (port_ > 0 && !server_.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CdnTestServer::~CdnTestServer() {
  ReleaseAll();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string CdnTestServer::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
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
  const std::string path = request.path.empty() ? std::string() : request.path.substr(1);
  std::unique_lock lock(mutex_);
  ++hits_[path];
  ++total_hits_;
  changed_.notify_all();
  if (held_paths_.count(path)) WaitForRelease(lock);

  if (auto sequence = sequences_.find(path);
      sequence != sequences_.end() && !sequence->second.empty()) {
    const auto& contents = sequence->second;
    const size_t at = std::min(static_cast<size_t>(hits_[path] - 1), contents.size() - 1);
    response.set_content(contents[at], "application/octet-stream");
    return;
  }
  if (auto file = files_.find(path); file != files_.end()) {
    response.set_content(file->second, "application/octet-stream");
    return;
  }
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

void CdnTestServer::WaitForRelease(std::unique_lock<std::mutex>& lock) {
  ++held_arrived_;
  ++held_now_;
  max_held_ = std::max(max_held_, held_now_);
  changed_.notify_all();
  changed_.wait(lock, [this] { return release_all_ || release_tokens_ > 0; });
  if (!release_all_) --release_tokens_;
  --held_now_;
  changed_.notify_all();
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

int CdnTestServer::HeldArrived() {
  std::lock_guard lock(mutex_);
  return held_arrived_;
}

int CdnTestServer::HeldNow() {
  std::lock_guard lock(mutex_);
  return held_now_;
}

int CdnTestServer::MaxHeld() {
  std::lock_guard lock(mutex_);
  return max_held_;
}

bool CdnTestServer::WaitForHeldArrived(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return held_arrived_ >= count; });
}

void CdnTestServer::ReleaseOne() {
  std::lock_guard lock(mutex_);
  ++release_tokens_;
  changed_.notify_all();
}

void CdnTestServer::ReleaseAll() {
  std::lock_guard lock(mutex_);
  release_all_ = true;
  changed_.notify_all();
}

}  // namespace fileserver_test
