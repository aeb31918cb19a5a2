#pragma once
// CShockwaveFlash: the movie control as its owners see it. A child window of
// a dialog (control id, rectangle in the owner's client coordinates) whose
// operations are forwarded to a player (flash/player_peer.h). It adds no
// behaviour of its own.
//
// Events reach the owner by control id, on the user-interface thread,
// through the owner's FlashEventSink (the owner dialog implements it):
// possibly re-entrantly, from inside CallFunction.
//
// Thread: user-interface thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

  // Clears the player's web caches (cache clearing of the game window).
  void ClearCaches();

  // For tests and owners that need it: the player, null before Create.
  PlayerPeer* peer() { return peer_.get(); }

 private:
  void DeliverFlashCall(const std::u16string& request);
  void DeliverFSCommand(const std::string& command, const std::string& args);

  std::unique_ptr<PlayerPeer> peer_;
  // CallFunction calls in progress (they nest when an event handler calls
  // again). A player destroyed meanwhile is kept here until the outermost
  // call has returned, since it is still running that call.
  int calls_in_progress_ = 0;
  std::unique_ptr<PlayerPeer> retired_peer_;
};

}  // namespace flash
