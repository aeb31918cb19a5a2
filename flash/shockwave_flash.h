#pragma once
// CShockwaveFlash: the movie control as its owners see it. A child window of
// a dialog (control id, rectangle in the owner's client coordinates) whose
// operations are forwarded to a player (flash/player_peer.h). It adds no
// behaviour of its own.
//
// On a colour-keyed dialog the control follows the dialog's key (looked at
// when it is created and whenever the dialog paints it, as a dialog that
// changes its key repaints): the player shows the movie's key-coloured
// pixels as see-through and reports the movie's opaque area, which the
// control paints in a colour other than the key. The dialog's rendered
// picture, and so its input shape (and, without a compositor, its window
// shape), then holds exactly the movie's other pixels; the player's own
// picture lies over that paint.
//
// Events reach the owner by control id, on the user-interface thread,
// through the owner's FlashEventSink (the owner dialog implements it):
// possibly re-entrantly, from inside CallFunction.
//
// Thread: user-interface thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flash/flash_memory_stream.h"
#include "flash/player_peer.h"
#include "platform/wnd.h"

namespace flash {

// Implemented by dialogs that own a movie control.
class FlashEventSink {
 public:
  virtual ~FlashEventSink() = default;
  virtual void OnFlashCall(int control_id, const std::u16string& request) = 0;
  virtual void OnFSCommand(int control_id, const std::string& command, const std::string& args) = 0;
};

// The persistence face of the control: InitNew resets to an empty movie;
// Load reads a persisted movie stream (signature, length, movie bytes; see
// flash/flash_memory_stream.h) synchronously and hands the movie to the
// player. Load returns kSOk, or an error status when the stream is not a
// persisted movie (nothing is loaded then).
class IPersistStreamInit {
 public:
  virtual ~IPersistStreamInit() = default;
  virtual HResult InitNew() = 0;
  virtual HResult Load(IStream* stream) = 0;
};

class CShockwaveFlash : public platform::CWnd, public IPersistStreamInit {
 public:
  CShockwaveFlash() = default;
  ~CShockwaveFlash() override;

  // Creates the control as a child of `parent` (which should implement
  // FlashEventSink to receive events). False when no player can be made.
  bool Create(std::string_view text, const platform::CRect& rect, platform::CDialog* parent,
              int id);

  void Play();
  void Stop();
  bool IsPlaying();
  // `request`: an invoke request (UTF-16) naming the callback and carrying
  // string arguments. Returns false on failure (callers swallow it); the
  // movie's result goes to `response` when given.
  bool CallFunction(const std::u16string& request, std::u16string* response = nullptr);
  // Accepted; lifts nothing (see the .cc).
  void DisableLocalSecurity();

  // The control's persistence interface; null before Create.
  IPersistStreamInit* GetPersistStreamInit();

  // IPersistStreamInit
  HResult InitNew() override;
  HResult Load(IStream* stream) override;

  // Window operations move and show the player too.
  void MoveWindow(const platform::CRect& rect, bool repaint = true) override;
  using CWnd::MoveWindow;  // (x, y, width, height)
  bool ShowWindow(int command) override;
  void DestroyWindow() override;

  // The owner calls this when it was minimised, restored, hidden or shown:
  // the player stops drawing while the owner cannot be seen (the movie runs
  // on) and draws again once it can.
  void FollowOwnerState();

  // Clears the player's web caches (cache clearing of the game window).
  void ClearCaches();

  // Paints the movie's last reported opaque area when the dialog is
  // colour-keyed (nothing otherwise: the player shows the movie).
  void OnPaint(platform::CDC& dc) override;
  // The colour key the player was given, and the movie's opaque area it
  // last reported (control client coordinates).
  std::optional<platform::Color> color_key() const { return color_key_; }
  const std::vector<platform::CRect>& opaque_area() const { return opaque_area_; }
  // The colour the opaque area is painted in: never the key.
  static platform::Color OpaqueAreaColor(platform::Color key) { return key ^ 0xFFFFFFu; }

  // For tests and owners that need it: the player, null before Create.
  PlayerPeer* peer() { return peer_.get(); }

 private:
  void DeliverFlashCall(const std::u16string& request);
  void DeliverFSCommand(const std::string& command, const std::string& args);
  void SetOpaqueArea(const std::vector<platform::CRect>& area);
  // Gives the player the dialog's colour key when it changed.
  void FollowColorKey();
  bool owner_shown_ = true;  // what the player was last told

  std::unique_ptr<PlayerPeer> peer_;
  // CallFunction calls in progress (they nest when an event handler calls
  // again). A player destroyed meanwhile is kept here until the outermost
  // call has returned, since it is still running that call.
  int calls_in_progress_ = 0;
  std::unique_ptr<PlayerPeer> retired_peer_;
  std::optional<platform::Color> color_key_;
  std::vector<platform::CRect> opaque_area_;
};

}  // namespace flash
