// The file-server half of the resource manager: binding, defaults, serving
// and shutdown.

#include <algorithm>
#include <utility>

#include "fileserver/cache_cleanup.h"
#include "fileserver/resource_manager.h"
#include "fileserver/session_server.h"
#include "http/http_client.h"
#include "zklib/log.h"

namespace fileserver {
namespace {

constexpr char kServerName[] = "FileSrv";
constexpr char kServerHost[] = "localhost";
// Ports tried from the first one on.
constexpr int32_t kPortsTried = 200;
constexpr int32_t kHighestPort = 65535;

}  // namespace

ResourceManager::ResourceManager(CCurlHttpClient& http) : http_client_(http) {}

ResourceManager::~ResourceManager() {
  Shutdown();
}

int32_t ResourceManager::BindPort(int32_t first_port) {
  std::lock_guard lock(server_mutex_);
  // No configured port: nothing is bound, and the caller reports the 0.
  if (first_port <= 0) return 0;
  if (!server_) {
    server_ = std::make_unique<CSessionServer>(*this, http_client_);
    if (local_directory_) server_->SetDefaultLocalDirectory(*local_directory_);
    if (resource_address_) server_->SetDefaultResourceAddress(*resource_address_);
    server_->SetWebSocketOrigin(websocket_origin_);
  }
  // A bound server keeps its port: Start would succeed at once on any.
  if (!server_->IsStopped()) return server_->GetPort();
  server_->SetHost(kServerHost);
  server_->SetName(kServerName);
  const int32_t last = std::min(first_port + (kPortsTried - 1), kHighestPort);
  for (int32_t port = first_port; port <= last; ++port) {
    server_->SetPort(port);
    if (server_->Start()) {
      zklib::LogMessage(zklib::kLogInfo, "bind port %d", port);
      return port;
    }
    server_->Stop();
  }
  return -2;
}

void ResourceManager::SetLocalDirectory(std::string_view path) {
  std::lock_guard lock(server_mutex_);
  if (server_ && !server_->SetDefaultLocalDirectory(path)) {
    zklib::LogMessage(zklib::kLogError, "local directory too long: %.*s",
                      static_cast<int>(path.size()), path.data());
    return;
  }
  local_directory_.emplace(path);
  // Once per cache directory, before the game asks for files: what writers
  // killed mid-write left there would otherwise stay forever.
  if (!path.empty() && cleaned_directory_ != path) {
    cleaned_directory_.assign(path);
    const int removed = RemoveLeftoverTempFiles(cleaned_directory_);
    if (removed > 0) {
      zklib::LogMessage(zklib::kLogInfo, "removed %d leftover temporary files from %s", removed,
                        cleaned_directory_.c_str());
    }
  }
}

void ResourceManager::SetResourceAddress(std::string_view address) {
  std::lock_guard lock(server_mutex_);
  if (server_) server_->SetDefaultResourceAddress(address);
  resource_address_.emplace(address);
}

void ResourceManager::SetWebSocketOrigin(std::string origin) {
  std::lock_guard lock(server_mutex_);
  if (server_) server_->SetWebSocketOrigin(origin);
  websocket_origin_ = std::move(origin);
}

bool ResourceManager::StartServing() {
  std::lock_guard lock(server_mutex_);
  if (!server_ || server_->IsStopped()) return false;
  return server_->StartDataThread();
}

void ResourceManager::Shutdown() {
  {
    std::lock_guard lock(server_mutex_);
    if (server_) {
      server_->Stop();
      server_.reset();
    }
    local_directory_.reset();
    cleaned_directory_.clear();
    resource_address_.reset();
    websocket_origin_.clear();
  }
  ReleaseDictionary();
}

CSessionServer* ResourceManager::GetServer() {
  std::lock_guard lock(server_mutex_);
  return server_.get();
}

}  // namespace fileserver
