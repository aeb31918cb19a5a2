// The launcher program: builds the application context (the one owner of
// every long-lived part, frontend/app_context.h) and runs the application.
//
// LAUNCHER_LOG=1 in the environment writes the log to standard error;
// without it nothing is formatted.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "config/image_end.h"
#include "frontend/app_context.h"
#include "platform/paths.h"

namespace {

// True when nothing is appended to this program: the operator's copy, which
// cannot start a game. A packed launcher answers false, so that its command
// line keeps meaning only "/autorun" or a game address.
bool IsUnpackedProgram() {
  const int fd = ::open(platform::GetExecutablePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool unpacked = false;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    const size_t size = static_cast<size_t>(info.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view != MAP_FAILED) {
      unpacked = config::LocatePackage(static_cast<const uint8_t*>(view), size).length == 0;
      ::munmap(view, size);
    }
  }
  ::close(fd);
  return unpacked;
}

constexpr char kHelpStart[] =
    "This is the launcher program without a game: it carries no configuration\n"
    "package, so it cannot start. A game's launcher is this program with the\n"
    "game's configuration folder (cg.txt and the skin images) appended:\n"
    "\n"
    "  launcher-pack --launcher ";
constexpr char kHelpEnd[] =
    " --config FOLDER --output GAME-LAUNCHER\n"
    "\n"
    "Players run GAME-LAUNCHER; its command line is \"/autorun\" (start into the\n"
    "tray, when firstUrl is empty) or a game address (when firstUrl is one\n"
    "character). The operator's guide and the settings reference are\n"
    "docs/operator-guide.md and docs/settings.md in the sources, installed in\n"
    "share/doc/launcher.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && IsUnpackedProgram()) {
    const std::string_view arg = argv[1];
    if (arg == "--version") {
      std::printf("launcher %s\n", LAUNCHER_VERSION);
      return 0;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf("launcher %s: launcher for Flash browser games\n\n", LAUNCHER_VERSION);
      std::fputs(kHelpStart, stdout);
      std::fputs(platform::GetExecutablePath().c_str(), stdout);
      std::fputs(kHelpEnd, stdout);
      return 0;
    }
  }
  frontend::AppContext context(&argc, &argv);
  const std::vector<std::string> args(argv, argv + argc);
  return context.Run(args);
}
