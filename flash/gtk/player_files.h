#pragma once
// Where the player page and its Ruffle files are, and how the page's URI
// scheme serves them. No toolkit calls.
//
// Thread: any (pure functions and file-system checks).

#include <string>
#include <string_view>

namespace flash::gtk {

// The first directory that holds the player files: $LAUNCHER_PLAYER_DIR,
// <program dir>/player, the installed share/launcher/player, the build's
// player/. Empty when none does.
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

// The page's URI, and the URI a movie of this load generation is fetched at.
inline constexpr char kPlayerPageUri[] = "zkplayer://player/index.html";
std::string MovieUri(unsigned generation);
// The load generation a request path and query name, or 0 when they do not
// name the movie.
unsigned MovieGeneration(std::string_view uri_path, std::string_view query);

// The page's content security policy, sent with every file: its own files,
// the loopback WebSockets of the socket proxy, nothing else.
extern const char kPlayerContentSecurityPolicy[];

}  // namespace flash::gtk
