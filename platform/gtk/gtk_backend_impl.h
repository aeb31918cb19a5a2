#pragma once
// The GTK backend object (installed by Install(), gtk_backend.h).
//
// Thread: GUI thread only, except Post and TickCount.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/backend.h"
#include "platform/desktop_file.h"  // kApplicationIconName
#include "platform/dialog.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/tray_icon.h"

namespace platform::gtk {

class GtkWindowPeer;
class SniTray;

class GtkBackendImpl : public Backend {
 public:
  GtkBackendImpl();
  ~GtkBackendImpl() override;

  std::unique_ptr<WindowPeer> CreateWindowPeer(CDialog& dialog) override;
  void ForgetDialog(CDialog& dialog) override;
  bool RunModalLoop(CDialog& dialog) override;
  void WakeModalLoop() override;
  uint64_t StartTimer(unsigned period_ms, std::function<void()> tick) override;
  void StopTimer(uint64_t handle) override;
  void Post(std::function<void()> task) override;
  uint32_t TickCount() override;
  CPoint CursorPos() override;
  CSize ScreenSize() override;
  CRect WorkArea() override;
  int TrackPopupMenu(const CMenu& menu, CPoint screen, CDialog* owner) override;
  bool AddTrayIcon(const TrayIconData& data) override;
  bool ModifyTrayIcon(const TrayIconData& data) override;
  bool RemoveTrayIcon(CDialog* owner, unsigned id) override;
  bool RegisterHotKey(CDialog& owner, int id, unsigned modifiers, unsigned vk) override;
  bool UnregisterHotKey(CDialog& owner, int id) override;
  bool OpenAddress(std::string_view address) override;
  bool StartProcess(const std::string& path, const std::vector<std::string>& args) override;

  GdkCursor* Cursor(CursorKind kind);
  MouseInput MouseFromEvent(GdkEventType type, double x, double y, double x_root, double y_root,
                            guint state, guint button);
  void RegisterPeer(GtkWindow* window, GtkWindowPeer* peer) { peers_[window] = peer; }
  void UnregisterPeer(GtkWindow* window) { peers_.erase(window); }
  GtkWindowPeer* PeerOf(GtkWindow* window) const;
  // Every GDK event passes here first: pointer input aimed at a native
  // child widget of a dialog goes to the dialog's PreTranslateMessage, and
  // is dropped when that consumes it.
  static void HandleEvent(GdkEvent* event, gpointer self);
  // The innermost running modal dialog's window (message box parent).
  GtkWindow* ActiveModalWindow() const;

 private:
  struct ModalRun {
    CDialog* dialog;
    GMainLoop* loop;
  };
  struct TrayIcon {
    TrayIconData data;
    std::unique_ptr<TrayIconPeer> peer;
  };
  struct HotKey {
    CDialog* owner;
    int id;
    unsigned modifiers;  // kMod...
    int keycode;
    unsigned x_modifiers;
  };

  static GdkFilterReturn FilterRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer self);
  // The session bus's notification area, connected on first use; null
  // without a session bus.
  SniTray* Sni();
  void GrabHotKey(const HotKey& key, bool grab);

  std::vector<ModalRun> modal_runs_;
  uint64_t next_timer_ = 1;
  std::map<uint64_t, guint> timers_;
  std::map<CursorKind, GObjectPtr<GdkCursor>> cursors_;
  // Declared before the icons: an item must go before its bus.
  std::unique_ptr<SniTray> sni_;
  std::map<std::pair<CDialog*, unsigned>, std::unique_ptr<TrayIcon>> tray_;
  std::vector<HotKey> hot_keys_;
  bool filter_installed_ = false;
  std::map<GtkWindow*, GtkWindowPeer*> peers_;
};

}  // namespace platform::gtk
