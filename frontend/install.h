#pragma once
// Installs the windowing front end into the application: the GTK backend
// when a display can be opened (otherwise the display-free backend stays
// and the screens run without showing), then the screens.
//
// Thread: the user-interface thread, before LauncherApp::Run.

class LauncherApp;

namespace frontend {

// Returns whether the GTK backend is in use.
bool InstallFrontEnd(LauncherApp& app, int* argc, char*** argv);

}  // namespace frontend
