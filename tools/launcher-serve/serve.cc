/*
 * Runs the launcher's file server as a program of its own. RunLauncherServe parses the arguments,
 * creates the cache directory, blocks SIGINT and SIGTERM behind a signalfd, then builds an HTTP
 * client and a resource manager on top of it. Serve binds a port, loads the hash dictionary, sets
 * the cache directory and content address, starts serving, prints the port and blocks until a
 * signal arrives. Teardown keeps a fixed order: the manager shuts down before the client stops,
 * and the signal mask is restored last.
 */
#include "tools/launcher-serve/serve.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <system_error>

#include "fileserver/resource_manager.h"
#include "fileserver/resource_path.h"
#include "fileserver/session_server.h"
#include "http/http_client.h"
#include "zklib/log.h"
#include "zklib/stream/directory.h"

namespace launcher_serve {
namespace {

constexpr std::string_view kUsage =
    "usage: launcher-serve --cache DIR --cdn URL [--dict FILE] [--port FIRST] [--suffix LIST]"
    " [--log]\n"
    "  --cache DIR     the resource cache directory (created when missing)\n"
    "  --cdn URL       the content-delivery address (http:// or https://)\n"
    "  --dict FILE     the hash dictionary (default DIR/hashdict.txt)\n"
    "  --port FIRST    the first port tried; 200 are tried (default 9027)\n"
    "  --suffix LIST   extensions checked by CRC (default cbp,swf,zip,txt,dat)\n"
    "  --log           write the server's log to standard error\n"
    "Prints \"port N\" once it serves; stops on SIGINT or SIGTERM.\n";

// Returns length so the sink reports the whole text as written.
int32_t LogToStderr(int level, const char* text, int length) {
  std::fprintf(stderr, "[%d] %.*s\n", level, length, text);
  return length;
}

// Blocks SIGINT and SIGTERM and returns a descriptor that reads them, or -1.
int OpenSignalFd(sigset_t& previous) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The previous mask is kept so it can be restored here on failure and by RunLauncherServe at
  // exit.
  if (pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0) return -1;
  const int fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  // When signalfd fails, the mask is put back so the two signals are not left blocked with nothing
  // reading them.
  if (fd < 0) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return fd;
}

// Waits for SIGINT or SIGTERM; returns the signal, or 0 when reading failed.
int WaitForSignal(int fd) {
  signalfd_siginfo info;
  for (;;) {
    const ssize_t got = ::read(fd, &info, sizeof info);
    // Only a complete siginfo record counts; a short read or any error other than EINTR gives 0.
    if (got == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    if (got < 0 && errno == EINTR) continue;
    return 0;
  }
}

// The absolute, normalised form of `path` ending with "/".
std::string DirectoryPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // If the absolute form cannot be built, the path is used as given; lexically_normal then folds
  // "." and "..", so "/a/./b/../c" becomes "/a/c" and then "/a/c/".
  if (error) absolute = path;
  std::string text = absolute.lexically_normal().string();
  if (text.empty() || text.back() != '/') text.push_back('/');
  return text;
}

// Binds, sets up and serves until a signal; the caller shuts down.
int Serve(fileserver::ResourceManager& manager, const ServeOptions& options,
          const std::string& cache, const std::string& dictionary, int signal_fd, std::ostream& out,
          std::ostream& err) {
  const int32_t port = manager.BindPort(options.first_port);
  if (port <= 0) {
    // The range shown is clamped to the last port: a first port of 65500 reports "65500 to 65535".
    err << "launcher-serve: no free port from " << options.first_port << " to "
        << std::min(options.first_port + 199, 65535) << "\n";
    return 1;
  }
  if (!manager.LoadHashDictionary(dictionary)) {
    err << "launcher-serve: cannot read the hash dictionary " << dictionary << "\n";
    return 1;
  }
  manager.SetLocalDirectory(cache);
  // The directory is read back from the server; a different value means the path was not taken
  // whole, which is reported as too long.
  if (manager.GetServer()->GetDefaultLocalDirectory() != cache) {
    err << "launcher-serve: the cache directory path is too long: " << cache << "\n";
    return 1;
  }
  manager.SetResourceAddress(options.cdn);
  // Everything is set before the first connection is served, and the port
  // is announced only then.
  if (!manager.StartServing()) {
    err << "launcher-serve: cannot start serving\n";
    return 1;
  }
  // std::endl flushes, so whatever reads standard output sees the port line at once.
  out << "port " << port << std::endl;
  // Any signal read ends serving with status 0.
  if (WaitForSignal(signal_fd) == 0) {
    err << "launcher-serve: waiting for signals failed\n";
    return 1;
  }
  return 0;
}

}  // namespace

bool ParseServeOptions(int argc, const char* const* argv, ServeOptions& options,
                       std::string& error) {
  // The program name is already dropped here, because RunLauncherServe passes argc - 1 and argv +
  // 1.
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help returns at once, so later arguments and the required-option checks are never examined.
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return true;
    }
    if (arg == "--log") {
      options.log = true;
      continue;
    }
    // Each remaining option takes the next argument as its value; when an option is repeated, the
    // last value wins.
    if (arg != "--cache" && arg != "--cdn" && arg != "--dict" && arg != "--port" &&
        arg != "--suffix") {
      error = "unknown argument " + std::string(arg);
      return false;
    }
    if (i + 1 >= argc) {
      error = std::string(arg) + " needs a value";
      return false;
    }
    const std::string_view value = argv[++i];
    if (arg == "--cache") {
      options.cache = value;
    } else if (arg == "--cdn") {
      options.cdn = value;
    } else if (arg == "--dict") {
      options.dictionary = value;
    } else if (arg == "--suffix") {
      options.suffix = value;
    } else {
      int32_t port = 0;
      const auto [end, result] = std::from_chars(value.data(), value.data() + value.size(), port);
      // from_chars must consume the whole value, so "90x", "+90" and "" are all rejected, as is
      // any number outside 1 to 65535.
      if (result != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535) {
        error = "--port needs a port number from 1 to 65535, not " + std::string(value);
        return false;
      }
      options.first_port = port;
    }
  }
  if (options.cache.empty()) {
    error = "--cache is required";
    return false;
  }
  if (options.cdn.empty()) {
    error = "--cdn is required";
    return false;
  }
  if (!fileserver::IsWebAddress(options.cdn)) {
    error = "--cdn must be an http:// or https:// address, not " + options.cdn;
    return false;
  }
  // The limit is counted in bytes, not characters.
  if (options.cdn.size() > fileserver::CSessionServer::kMaxDefaultAddressBytes) {
    error = "--cdn is longer than 127 bytes";
    return false;
  }
  return true;
}

int RunLauncherServe(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  ServeOptions options;
  std::string error;
  // Usage errors exit with 2; every failure after parsing exits with 1.
  if (!ParseServeOptions(argc - 1, argv + 1, options, error)) {
    err << "launcher-serve: " << error << "\n" << kUsage;
    return 2;
  }
  if (options.help) {
    out << kUsage;
    return 0;
  }

  // The normalised path ends with "/", so the default dictionary name is appended directly:
  // "cache" becomes "<absolute>/cache/" followed by that name.
  const std::string cache = DirectoryPath(options.cache);
  if (!zklib::stream::CreateDirectoryPath(cache)) {
    err << "launcher-serve: cannot create the cache directory " << cache << "\n";
    return 1;
  }
  const std::string dictionary =
      options.dictionary.empty() ? cache + kDefaultDictionaryName : options.dictionary;

  // Blocked before any thread starts, so every thread inherits the mask
  // and the signals wait for the signalfd.
  sigset_t previous_mask;
  const int signal_fd = OpenSignalFd(previous_mask);
  if (signal_fd < 0) {
    err << "launcher-serve: cannot watch for signals: " << std::strerror(errno) << "\n";
    return 1;
  }
  // The log sink is installed only after the signal setup succeeds, and it is cleared once the
  // manager and the client are gone.
  if (options.log) zklib::SetLogSink(&LogToStderr);

  // Status stays 1 when the HTTP client fails to start.
  int status = 1;
  {
    // The file server fetches with `http`: the manager goes first.
    CCurlHttpClient http;
    fileserver::ResourceManager manager(http);
    manager.SetSuffixList(options.suffix);
    if (!http.Start()) {
      err << "launcher-serve: cannot start the HTTP client\n";
    } else {
      status = Serve(manager, options, cache, dictionary, signal_fd, out, err);
    }
    // Shutdown runs even when serving never started, always before the client it fetches with is
    // stopped.
    manager.Shutdown();
    http.Stop();
  }
  if (options.log) zklib::SetLogSink(nullptr);
  ::close(signal_fd);
  // Restores the mask saved by OpenSignalFd once the manager, the client and the descriptor are
  // gone.
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  return status;
}

}  // namespace launcher_serve
