/*
 * Runs a cpp-httplib server on a loopback port the system chooses, with its accept loop on a
 * thread of its own and requests handled by a pool of the requested size; Start must return true
 * before Stop has anything to end, and the destructor calls Stop. RequestGate lets route threads
 * block in Pass while the test thread counts arrivals and hands out releases, all under one mutex
 * and one condition variable that every change notifies.
 */
#include "tests/support/local_http_server.h"

#include <algorithm>

namespace test_support {

LocalHttpServer::LocalHttpServer(int workers) {
  // The server calls this for its task queue; each call makes a pool of `workers` threads.
  server_.new_task_queue = [workers] {
    return new httplib::ThreadPool(static_cast<size_t>(workers));
  };
}

LocalHttpServer::~LocalHttpServer() {
  Stop();
}

bool LocalHttpServer::Start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Polls every millisecond for up to five seconds; a false result still leaves the thread
  // joinable, so Stop joins it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return server_.is_running();
}

void LocalHttpServer::Stop() {
  // Never started or already stopped: the thread isn't joinable, so the destructor's call after an
  // explicit Stop does nothing.
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

std::string LocalHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void RequestGate::Pass() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counting comes before blocking, so WaitForArrived sees a request while it is still held.
  ++arrived_;
  ++held_now_;
  max_held_ = std::max(max_held_, held_now_);
  changed_.notify_all();
  changed_.wait(lock, [this] { return release_all_ || release_tokens_ > 0; });
  // A ReleaseOne token frees one request: with two held and one token, the first to wake takes it
  // and the other keeps waiting; a token given before any arrival lets the next request straight
  // through. After ReleaseAll no token is used up.
  if (!release_all_) --release_tokens_;
  --held_now_;
  changed_.notify_all();
}

int RequestGate::Arrived() {
  std::lock_guard<std::mutex> guard(mutex_);
  return arrived_;
}

int RequestGate::HeldNow() {
  std::lock_guard<std::mutex> guard(mutex_);
  return held_now_;
}

int RequestGate::MaxHeld() {
  std::lock_guard<std::mutex> guard(mutex_);
  return max_held_;
}

bool RequestGate::WaitForArrived(int count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // False when `limit` passes with fewer than `count` arrivals.
  return changed_.wait_for(lock, limit, [&] { return arrived_ >= count; });
}

void RequestGate::ReleaseOne() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++release_tokens_;
  changed_.notify_all();
}

void RequestGate::ReleaseAll() {
  std::lock_guard<std::mutex> guard(mutex_);
  release_all_ = true;
  changed_.notify_all();
}

}  // namespace test_support
