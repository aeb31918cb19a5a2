// The launcher program: the application object with the windowing front
// end.
//
// LAUNCHER_LOG=1 in the environment writes the log to standard error;
// without it nothing is formatted.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/launcher_app.h"
#include "frontend/install.h"
#include "zklib/log.h"

namespace {

int32_t StandardErrorSink(int level, const char* text, int length) {
  std::fprintf(stderr, "[%d] %.*s\n", level, length, text);
  return length;
}

}  // namespace

int main(int argc, char** argv) {
  const char* log = std::getenv("LAUNCHER_LOG");
  if (log && *log && std::string(log) != "0") zklib::SetLogSink(&StandardErrorSink);

  LauncherApp app;
  // The toolkit takes its own options off the command line first.
  frontend::InstallFrontEnd(app, &argc, &argv);
  std::vector<std::string> args(argv, argv + argc);
  return app.Run(args);
}
