#pragma once
// The player behind a CShockwaveFlash: the seam between the control's
// window logic (flash/shockwave_flash.h, toolkit-free) and a real movie
// player. The GTK build installs a factory that makes web-view players
// (flash/gtk); without a factory, or when the factory cannot make a player
// (its files are not installed), control creation fails.
//
// Thread: user-interface thread only. Events are delivered on that thread,
// possibly from inside CallFunction (the call runs a nested loop while the
// movie answers).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace platform {
class CDialog;
}

namespace flash {

// What a player reports to its control.
struct PlayerEvents {
  // The movie called ExternalInterface.call(name, args...): the invoke
  // request text (UTF-16), arguments XML-escaped as a Flash player does.
  std::function<void(const std::u16string& request)> flash_call;
  // The movie ran fscommand(command, args).
  std::function<void(const std::string& command, const std::string& args)> fs_command;
  // With a colour key set: the movie's opaque area (its pixels that are not
  // the key colour) as disjoint rectangles in the control's client
  // coordinates, reported when it changed. It follows the drawn picture a
  // few times a second, not every frame.
  std::function<void(const std::vector<platform::CRect>& area)> opaque_area;
};

class PlayerPeer {
 public:
  virtual ~PlayerPeer() = default;
  // Placement in the owner dialog's client coordinates; visibility.
  virtual void SetGeometry(const platform::CRect& rect) = 0;
  virtual void SetVisible(bool visible) = 0;
  // Replaces the current movie with `movie` (a complete SWF file as stored;
  // the player keeps its own copy). An empty vector resets to no movie.
  virtual void LoadMovie(std::vector<uint8_t> movie) = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual bool IsPlaying() = 0;
  // Calls the movie's registered callback `name` with string arguments and
  // waits for its result. Calls keep their order; a call made while the
  // movie is still loading is held and delivered once the movie's first
  // frame has run (the call then returns true with an empty result at
  // once). False when the call failed (no movie, no such callback, the
  // player refused it).
  virtual bool CallFunction(const std::string& name, const std::vector<std::string>& args,
                            std::string* result) = 0;
  // Whether the owner window can be seen (neither minimised nor hidden).
  // While it cannot, the player draws nothing, but the movie keeps running:
  // its frames, timers, sockets and calls to the host go on.
  virtual void SetOwnerShown(bool /*shown*/) {}
  // Clears the web engine's caches of this player (cache clearing).
  virtual void ClearCaches() {}
  // The owner window's colour key (none: an opaque window). With a key, the
  // movie's pixels of exactly that colour are shown as see-through where the
  // window has an alpha channel, and the player reports its opaque area
  // (PlayerEvents::opaque_area) so the owner can take input, and without a
  // compositor be drawn, only there.
  virtual void SetColorKey(std::optional<platform::Color> /*key*/) {}
};

// Makes a player as a native child of `owner`'s window; null when none can
// be made (no toolkit window, player files not installed).
using PlayerFactory =
    std::function<std::unique_ptr<PlayerPeer>(platform::CDialog& owner, PlayerEvents events)>;

// The web page of a player reaches nothing but its own files and, through
// the player's socket proxy, the local file server: a movie socket to
// 127.0.0.1 or localhost on this port becomes a WebSocket to the file
// server's WebSocket face (0: no proxy). Set when the file server is bound;
// read when a movie is loaded.
void SetFileServerPort(int port);
int GetFileServerPort();

// The origin of the player page (its custom URI scheme and host); the file
// server accepts WebSocket openings only from it.
inline constexpr char kPlayerScheme[] = "zkplayer";
inline constexpr char kPlayerOrigin[] = "zkplayer://player";

// Installs the factory used by CShockwaveFlash::Create (empty: none).
// Returns the previous one.
PlayerFactory SetPlayerFactory(PlayerFactory factory);
const PlayerFactory& GetPlayerFactory();

}  // namespace flash
