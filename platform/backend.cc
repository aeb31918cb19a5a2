#include "platform/backend.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/engine_environment.h"
#include "platform/headless/headless_backend.h"

namespace platform {
namespace {

std::mutex g_backend_mutex;
std::unique_ptr<Backend>& Slot() {
  static std::unique_ptr<Backend> backend;
  return backend;
}

}  // namespace

Backend& GetBackend() {
  std::lock_guard lock(g_backend_mutex);
  std::unique_ptr<Backend>& slot = Slot();
  if (!slot) slot = std::make_unique<headless::HeadlessBackend>(headless::HeadlessOptions{});
  return *slot;
}

std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend) {
  std::lock_guard lock(g_backend_mutex);
  return std::exchange(Slot(), std::move(backend));
}

bool SpawnDetached(const std::string& path, const std::vector<std::string>& args) {
  if (path.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // A bare name ("xdg-open") is looked up in PATH; a path is used as given.
  const bool search = path.find('/') == std::string::npos;
  // Without what this program set for the web engine.
  const ChildEnvironment env;
  const int rc = search ? posix_spawnp(&pid, path.c_str(), nullptr, nullptr, argv.data(), env.get())
                        : posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), env.get());
  if (rc != 0) return false;
  // Not waited for by the caller; reap it so it leaves no zombie.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

bool DoubleClickDetector::IsDoubleClick(int button, CPoint screen, uint32_t time) {
  const bool dbl = armed_ && button == last_button_ && time - last_time_ <= kTimeMs &&
                   std::abs(screen.x - last_point_.x) <= kDistance &&
                   std::abs(screen.y - last_point_.y) <= kDistance;
  armed_ = !dbl;
  last_button_ = button;
  last_point_ = screen;
  last_time_ = time;
  return dbl;
}

}  // namespace platform
