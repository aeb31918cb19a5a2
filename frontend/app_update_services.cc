/*
 * Implements the update dialog's services by forwarding each call to the LauncherApp or
 * ResourceManager held by reference; neither is owned. BindPort is the only method that adds a
 * step of its own: once a port is bound, it also tells the movie player that port.
 */
#include "frontend/app_update_services.h"

#include "app/launcher_app.h"
#include "fileserver/resource_manager.h"
#include "flash/player_peer.h"
#include "platform/shell.h"
#include "zklib/log.h"

namespace frontend {

AppUpdateServices::AppUpdateServices(LauncherApp& app, fileserver::ResourceManager& resources)
    : app_(app), resources_(resources) {}

const LauncherConfig& AppUpdateServices::Config() {
  return app_.GetConfig();
}
const std::string& AppUpdateServices::CacheDirectory() {
  return app_.GetCacheDirectory();
}
const std::string& AppUpdateServices::ContentAddress() {
  return app_.GetContentAddress();
}
int32_t AppUpdateServices::BindPort(int32_t first_port) {
  // Only a positive port is passed to flash::SetFileServerPort. A zero or negative result is
  // returned to the caller unchanged, without that call.
  const int32_t port = resources_.BindPort(first_port);
  // The movie's sockets reach the file server through the player's proxy,
  // which needs the port before the game movie is loaded.
  if (port > 0) flash::SetFileServerPort(port);
  return port;
}
void AppUpdateServices::SendRequest(uint32_t tag, const std::string& address) {
  app_.SendRequest(tag, address);
}
bool AppUpdateServices::SetContentAddress(const std::string& address) {
  return app_.SetContentAddress(address);
}
void AppUpdateServices::SetFlashVars(const std::string& vars) {
  app_.SetFlashVars(vars);
}
fileserver::ResourceManager& AppUpdateServices::Resources() {
  return resources_;
}
void AppUpdateServices::MarkEnterGame() {
  app_.MarkEnterGame();
}
void AppUpdateServices::RestartLauncher() {
  // A failed start is only logged; nothing is returned, so the caller cannot tell that no new
  // process was started.
  if (!platform::StartProcess(app_.GetProgramPath(), {}))
    zklib::LogMessage(zklib::kLogError, "could not start %s again", app_.GetProgramPath().c_str());
}

}  // namespace frontend
