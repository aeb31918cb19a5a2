#pragma once
// The update dialog's services over the application object, the
// process-wide resource manager and the process-wide HTTP client.
//
// Thread: user-interface thread only.

#include "update/update_dlg.h"

class LauncherApp;

namespace frontend {

class AppUpdateServices : public update::IUpdateDialogServices {
 public:
  // `app` must outlive this object.
  explicit AppUpdateServices(LauncherApp& app);

  const LauncherConfig& Config() override;
  const std::string& CacheDirectory() override;
  const std::string& ContentAddress() override;
  int32_t BindPort(int32_t first_port) override;
  void SendRequest(uint32_t tag, const std::string& address) override;
  bool SetContentAddress(const std::string& address) override;
  void SetFlashVars(const std::string& vars) override;
  void DispatchCompleted() override;
  fileserver::ResourceManager& Resources() override;
  void MarkEnterGame() override;
  void RestartLauncher() override;

 private:
  LauncherApp& app_;
};

}  // namespace frontend
