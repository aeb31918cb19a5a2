#pragma once
// launcher-serve: runs the launcher's local file server on its own, for
// operators and tests: a cache directory, a content-delivery address and a
// hash dictionary, served on a loopback port until SIGINT or SIGTERM.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "fileserver/check_value.h"

namespace launcher_serve {

inline constexpr int32_t kDefaultFirstPort = 9027;
inline constexpr char kDefaultDictionaryName[] = "hashdict.txt";

struct ServeOptions {
  std::string cache;       // --cache DIR
  std::string cdn;         // --cdn URL
  std::string dictionary;  // --dict FILE; DIR/hashdict.txt when empty
  int32_t first_port = kDefaultFirstPort;
  std::string suffix{fileserver::kDefaultSuffixList};
  bool log = false;
  bool help = false;
};

// Parses the arguments after the program name. False with `error` set on a
// usage error.
bool ParseServeOptions(int argc, const char* const* argv, ServeOptions& options,
                       std::string& error);

// The program: prints "port N" on `out` once it serves, then serves until
// SIGINT or SIGTERM. Returns the exit status (0 stopped by a signal, 1
// failed, 2 usage error). Blocks SIGINT and SIGTERM in the calling thread
// and the threads it starts.
int RunLauncherServe(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace launcher_serve
