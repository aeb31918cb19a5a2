#pragma once
// The player page and its Ruffle files as the page's URI scheme serves
// them: from an installed folder or from the launcher's own package, and
// which request paths name which file. No toolkit calls (GLib only).

#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "flash/player_source.h"

class LauncherConfig;

namespace flash::gtk {

using flash::FindPlayerDirectory;
using flash::HasPlayerFiles;

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

// One source of the player's files. Shared by the players that serve from
// it and by the factory that made them.
//
// Thread: GUI thread (the thread that runs the default main context).
class PlayerFiles : public std::enable_shared_from_this<PlayerFiles> {
 public:
  // The answer to Read: the file's bytes, or null and why not.
  using ReadDone = std::function<void(BytesPtr bytes, const std::string& why)>;

  // The files of an installed player folder, mapped when read.
  static std::shared_ptr<PlayerFiles> InFolder(std::string dir);
  // The entries under "player/" of an open package, inflated (and checked
  // against their check values) on a worker thread when read. `package`
  // must keep its package open while any player serves from it: the
  // application's configuration does, for the life of the process.
  static std::shared_ptr<PlayerFiles> InPackage(const LauncherConfig& package);
  // The package's player when it holds one, else the first installed
  // player folder; null with `*why` (what was missing where) when neither.
  static std::shared_ptr<PlayerFiles> Find(const LauncherConfig* package, std::string* why);

  // For the log: "the package" or the folder.
  const std::string& description() const { return description_; }
  bool packaged() const { return package_ != nullptr; }
  const std::string& folder() const { return folder_; }

  // Reads `file` (a relative path, ServedFilePath's form); `done` runs on
  // the GUI thread, at once for a folder. A file of the player itself
  // (page, script, WebAssembly) that cannot be read marks the files broken.
  void Read(const std::string& file, ReadDone done);

  // Set once a file of the player was missing or damaged when read: the
  // player cannot start from these files.
  bool broken() const { return !broken_why_.empty(); }
  const std::string& broken_why() const { return broken_why_; }
  // Called (GUI thread) the first time the files turn out broken.
  void SetBrokenHandler(std::function<void(const std::string& why)> handler) {
    broken_handler_ = std::move(handler);
  }

 private:
  PlayerFiles() = default;
  void MarkBroken(const std::string& file, const std::string& why);

  std::string folder_;
  const LauncherConfig* package_ = nullptr;
  std::string description_;
  std::string broken_why_;
  std::function<void(const std::string&)> broken_handler_;
};

// The relative file path a request path (the URI's path, "/index.html",
// "/ruffle/ruffle.js") names, or empty when it is not one the scheme serves:
// only plain names of letters, digits, '.', '-' and '_', no segment starting
// with a dot, at most two levels.
std::string ServedFilePath(std::string_view uri_path);

// The Content-Type header for a served file ("application/wasm" for .wasm,
// which WebAssembly's streaming compilation insists on).
const char* ContentTypeFor(std::string_view path);

// The page's URI for a file server on `socket_port` (0: none); the port is
// part of the address because the page's security policy names it.
std::string PageUri(int socket_port);
// The socket port a page request (path and query) names; -1 when it does
// not name the page.
int PageSocketPort(std::string_view uri_path, std::string_view query);

// The URI a movie of this load generation is fetched at, and the load
// generation a request path and query name (0 when not the movie).
std::string MovieUri(unsigned generation);
unsigned MovieGeneration(std::string_view uri_path, std::string_view query);

// The page's content security policy: its own files, and WebSockets to the
// file server's port on loopback (`socket_port` > 0), nothing else. (A
// ws: source also admits http: to the same host and port, so the port is
// exact: the only other thing the page could reach there is the file
// server, which refuses anything but its WebSocket opening.)
std::string PlayerContentSecurityPolicy(int socket_port);

}  // namespace flash::gtk
