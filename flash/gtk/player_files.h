#pragma once
// Where the player page and its Ruffle files are, and how the page's URI
// scheme serves them. No toolkit calls.
//
// Thread: any (pure functions and file-system checks).

#include <string>
#include <string_view>

namespace flash::gtk {

// The first directory that holds the player files: $LAUNCHER_PLAYER_DIR,
// <program dir>/player, the installed share/launcher/player (by its
// absolute path, then relative to the program: bin/../share/...), the
// build's player/. Empty when none does.
std::string FindPlayerDirectory();

// True when `dir` holds the page, its script and Ruffle's loader.
bool HasPlayerFiles(const std::string& dir);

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
