#pragma once
// What the launcher windows need from the application: the auto-start flag,
// handing over the game address and entering the game, the settings and the
// program's own path (for the close question's caption).
//
// Thread: user-interface thread only.

#include <cstdint>
#include <string>

class LauncherConfig;

namespace launcher {

class LauncherHost {
 public:
  virtual ~LauncherHost() = default;
  virtual const LauncherConfig& GetConfig() const = 0;
  virtual uint8_t GetAutorun() const = 0;
  virtual void SetAutorun(uint8_t value) = 0;
  virtual void SetGameAddress(std::string address) = 0;
  // Update dialog, then the game window; returns when both have ended.
  virtual int EnterGame() = 0;
  // Opens the translucent launcher window (the intro movie's "end").
  virtual int ShowLauncherWindow() = 0;
  virtual std::string GetProgramPath() const = 0;
};

}  // namespace launcher
