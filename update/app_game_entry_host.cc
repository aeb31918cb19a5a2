/*
 * Forwards the application half of IGameEntryHost: BindPort goes to the resource manager, while
 * requests, the content address and the flash variables go to LauncherApp. Results are returned
 * unchanged, and the dialog methods stay abstract.
 */
#include "update/app_game_entry_host.h"

#include "app/launcher_app.h"
#include "fileserver/resource_manager.h"

namespace update {

AppGameEntryHost::AppGameEntryHost(LauncherApp& app, fileserver::ResourceManager& resources)
    : app_(app), resources_(resources) {}

int32_t AppGameEntryHost::BindPort(int32_t first_port) {
  return resources_.BindPort(first_port);
}

void AppGameEntryHost::SendRequest(uint32_t tag, const std::string& address) {
  app_.SendRequest(tag, address);
}

bool AppGameEntryHost::SetContentAddress(const std::string& address) {
  return app_.SetContentAddress(address);
}

void AppGameEntryHost::SetFlashVars(const std::string& vars) {
  app_.SetFlashVars(vars);
}

}  // namespace update
