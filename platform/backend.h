#pragma once
// The seam between the window logic (CDialog, CWnd) and a windowing system.
// Two backends implement it: platform/gtk (GTK 3 on X11) and
// platform/headless (no display: records what windows do, lets tests inject
// input). Screens never use this header; they use CDialog, CWnd and
// platform/shell.h.
//
// Thread: user-interface thread only, except Backend::Post and TickCount.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/geometry.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/shell.h"

namespace platform {

class CDialog;

// The backend's half of one top-level window. Created hidden by
// Backend::CreateWindowPeer; destroying it removes the window.
class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  virtual void SetTitle(std::string_view title) = 0;
  // Screen rectangle of the whole (undecorated) window.
  virtual void SetGeometry(const CRect& rect) = 0;
  // kSwHide, kSwShow..., kSwMinimize, kSwRestore.
  virtual void Show(int command) = 0;
  // Schedules a repaint of part of the client area (client coordinates).
  virtual void Invalidate(const CRect& rect) = 0;
  // Carries out pending repaints now, where the toolkit allows it.
  virtual void UpdateNow() = 0;
  virtual void SetCursor(CursorKind cursor) = 0;
  // Interactive move or resize that follows the pointer while the button
  // that was last pressed on the window stays down.
  virtual void BeginMoveDrag() = 0;
  virtual void BeginResizeDrag(ResizeEdge edge) = 0;
  virtual void SetMinimumSize(CSize size) = 0;
  // The window's content changed its kind (opaque, colour key, per-pixel
  // alpha; see CDialog::GetLayerKind) and must be painted anew.
  virtual void LayerChanged() = 0;
  virtual void SetUrgent(bool urgent) = 0;
  virtual void SetShowInTaskbar(bool show) = 0;
  virtual void SetKeepAbove(bool above) = 0;
  virtual void Activate() = 0;
  // The toolkit's window object (GtkWindow* for GTK; null headless), for
  // code that hosts native child widgets.
  virtual void* NativeHandle() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual std::unique_ptr<WindowPeer> CreateWindowPeer(CDialog& dialog) = 0;
  // The dialog's window is going away: drop its hot keys, tray icons and
  // anything else that refers to it.
  virtual void ForgetDialog(CDialog& dialog) = 0;

  // Runs a nested loop until dialog.IsModalLoopDone(); returns false when
  // the loop could not run (nothing would ever end it).
  virtual bool RunModalLoop(CDialog& dialog) = 0;
  // Wakes the innermost loop so that it re-checks its end condition.
  virtual void WakeModalLoop() = 0;

  // Repeating timer; returns a non-zero handle.
  virtual uint64_t StartTimer(unsigned period_ms, std::function<void()> tick) = 0;
  virtual void StopTimer(uint64_t handle) = 0;

  // Thread: any.
  virtual void Post(std::function<void()> task) = 0;
  virtual uint32_t TickCount() = 0;

  virtual CPoint CursorPos() = 0;
  virtual CSize ScreenSize() = 0;
  virtual CRect WorkArea() = 0;

  // Shows the menu with its top-left corner at `screen` (owner may be null)
  // and returns the chosen command id, 0 when none was chosen.
  virtual int TrackPopupMenu(const CMenu& menu, CPoint screen, CDialog* owner) = 0;

  // As platform::AddTrayIcon (shell.h): false when no notification area
  // would show the icon (nothing was added), true when it is shown or was
  // already there.
  virtual bool AddTrayIcon(const TrayIconData& data) = 0;
  virtual bool ModifyTrayIcon(const TrayIconData& data) = 0;
  virtual bool RemoveTrayIcon(CDialog* owner, unsigned id) = 0;

  virtual bool RegisterHotKey(CDialog& owner, int id, unsigned modifiers, unsigned vk) = 0;
  virtual bool UnregisterHotKey(CDialog& owner, int id) = 0;

  virtual bool OpenAddress(std::string_view address) = 0;
  virtual bool StartProcess(const std::string& path, const std::vector<std::string>& args) = 0;
};

// The installed backend. Without one, a display-free backend on the real
// clock is installed on first use (the program runs without a display).
Backend& GetBackend();
// Installs a backend and returns the previous one (null if none).
std::unique_ptr<Backend> SetBackend(std::unique_ptr<Backend> backend);

// What every backend shares: posix_spawn of a program with arguments (no
// shell) in the environment without what this program set for the web
// engine (platform/engine_environment.h), the child reaped in the
// background. Thread: any.
bool SpawnDetached(const std::string& path, const std::vector<std::string>& args);

// Double-click detection on raw presses: a press of the same button within
// 500 ms and 4 pixels of the previous plain press is a double click; the
// press after a double click is a plain one again.
class DoubleClickDetector {
 public:
  static constexpr uint32_t kTimeMs = 500;
  static constexpr int kDistance = 4;
  bool IsDoubleClick(int button, CPoint screen, uint32_t time);

 private:
  int last_button_ = 0;
  CPoint last_point_;
  uint32_t last_time_ = 0;
  bool armed_ = false;
};

}  // namespace platform
