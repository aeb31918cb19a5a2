#pragma once
// The application-side half of IGameEntryHost: requests, the content
// address and the flash variables go to LauncherApp, the port binding to
// the resource manager. The update dialog derives from it and adds its
// status line, progress bar and message boxes.
//
// Thread: user-interface thread only.

#include "update/game_address.h"

class LauncherApp;

namespace fileserver {
class ResourceManager;
}

namespace update {

class AppGameEntryHost : public IGameEntryHost {
 public:
  // Both must outlive this object.
  AppGameEntryHost(LauncherApp& app, fileserver::ResourceManager& resources);

  int32_t BindPort(int32_t first_port) override;
  void SendRequest(uint32_t tag, const std::string& address) override;
  bool SetContentAddress(const std::string& address) override;
  void SetFlashVars(const std::string& vars) override;

 protected:
  LauncherApp& app() { return app_; }

 private:
  LauncherApp& app_;
  fileserver::ResourceManager& resources_;
};

}  // namespace update
