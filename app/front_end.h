#pragma once
// What the start-up hands over to the windowing front end: the screens and
// the launcher's own version check. The application object owns the values
// that travel between screens; the front end owns the screen objects (each
// created on first use, kept until DestroyScreens() in the exit sequence).
//
// Thread: user-interface thread only.

class LauncherApp;

class LauncherFrontEnd {
 public:
  virtual ~LauncherFrontEnd() = default;

  // Creates the version checker once and starts it; later calls do nothing.
  virtual void StartVersionCheck(LauncherApp& app) = 0;

  // What a Run... returns when its screen could not be made at all (the
  // failure has been reported); start-up then ends with a failure status.
  static constexpr int kScreenUnavailable = -1;

  // Each runs its screen modally and returns the dialog result.
  virtual int RunUpdateDialog(LauncherApp& app) = 0;
  virtual int RunGameWindow(LauncherApp& app) = 0;
  virtual int RunLauncherWindow(LauncherApp& app) = 0;  // translucent launcher
  virtual int RunFlashDialog(LauncherApp& app) = 0;     // launcher movie

  // Ends the modal loop of every running screen, so that start-up returns
  // and the exit sequence runs (a new launcher was downloaded and its
  // update script written).
  virtual void QuitAllScreens() = 0;

  // Exit sequence step 1: the launcher movie dialog, game window, update
  // dialog, version checker and translucent launcher, each when it exists.
  virtual void DestroyScreens() = 0;
};
