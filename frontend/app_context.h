#pragma once
// The launcher program's composition root: one object that builds, owns and
// tears down every long-lived part of the process, in this order (members
// are constructed top to bottom and destroyed bottom to top):
//
//   1. log sink        LAUNCHER_LOG=1: the log goes to standard error;
//   2. windowing       the GTK backend when a display opens (else the
//                      display-free one), the movie player factory and the
//                      launcher pages' web view factory; installed into
//                      the window layer's seams (platform::SetBackend,
//                      flash::SetPlayerFactory, launcher::SetHtmlViewFactory);
//   3. HTTP client     CCurlHttpClient, started by the start-up sequence;
//   4. resources       fileserver::ResourceManager (dictionary, cache, file
//                      server), fetching with (3);
//   5. application     LauncherApp with the window front end, using (3), (4)
//                      and posting to the user-interface thread of (2).
//
// Everything a part uses was built before it and is destroyed after it: the
// exit sequence (LauncherApp::ExitInstance) stops the file server, then the
// HTTP client; the objects themselves go when the context goes.
//
// Thread: the user-interface thread (the one that builds the context).

#include <memory>
#include <string>
#include <vector>

#include "app/launcher_app.h"
#include "fileserver/resource_manager.h"
#include "http/http_client.h"

namespace frontend {

class AppContext {
 public:
  // The toolkit takes its own options off the command line first.
  AppContext(int* argc, char*** argv);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // Start-up, first screen, exit sequence; the process exit status.
  int Run(const std::vector<std::string>& args) { return app_.Run(args); }

  LauncherApp& app() { return app_; }

 private:
  class LogSink {
   public:
    LogSink();
    ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

   private:
    bool installed_ = false;
  };

  class Windowing {
   public:
    Windowing(int* argc, char*** argv);
    // Removes the factories; the backend stays in the window layer's slot
    // until the process ends (toolkit objects may still refer to it).
    ~Windowing();
    Windowing(const Windowing&) = delete;
    Windowing& operator=(const Windowing&) = delete;

    // The movie player factory, playing the package's player files when
    // `package` holds them (it must outlive the factory); needs a display.
    void InstallPlayer(const LauncherConfig* package);

    bool has_display() const { return gtk_; }
    bool has_player() const { return player_; }

   private:
    bool gtk_ = false;
    bool player_ = false;
    bool html_view_ = false;
  };

  LogSink log_sink_;
  Windowing windowing_;
  CCurlHttpClient http_;
  fileserver::ResourceManager resources_;
  LauncherApp app_;
};

}  // namespace frontend
