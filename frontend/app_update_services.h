#pragma once
// The update dialog's services over the application object and the
// resource manager it was given.
//
// Thread: user-interface thread only.

#include "update/update_dlg.h"

class LauncherApp;

namespace fileserver {
class ResourceManager;
}

namespace frontend {

class AppUpdateServices : public update::IUpdateDialogServices {
 public:
  // Both must outlive this object.
  AppUpdateServices(LauncherApp& app, fileserver::ResourceManager& resources);

  const LauncherConfig& Config() override;
  const std::string& CacheDirectory() override;
  const std::string& ContentAddress() override;
  int32_t BindPort(int32_t first_port) override;
  void SendRequest(uint32_t tag, const std::string& address) override;
  bool SetContentAddress(const std::string& address) override;
  void SetFlashVars(const std::string& vars) override;
  fileserver::ResourceManager& Resources() override;
  void MarkEnterGame() override;
  void RestartLauncher() override;

 private:
  LauncherApp& app_;
  fileserver::ResourceManager& resources_;
};

}  // namespace frontend
