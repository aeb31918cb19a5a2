#pragma once
// StatusNotifierItem: the notification-area protocol of KDE Plasma, of
// Xfce's and LXQt's panels and of GNOME Shell with its AppIndicator
// extension. A panel (the "host") shows the items that applications
// register with the org.kde.StatusNotifierWatcher service on the session
// bus; it reads an item's properties (icon, tip) and calls its methods on
// clicks: Activate on the primary click, ContextMenu on the secondary one
// (the item exports no menu of its own, so the host asks us to show one).
// These arrive as kWmLButtonUp and kWmRButtonUp, the messages the dialogs'
// tray handlers expect; SecondaryActivate (middle button) and Scroll do
// nothing.
//
// Every icon has a bus connection of its own and owns the well-known name
// org.kde.StatusNotifierItem-PID-N there, so removing the icon closes its
// connection and the watcher drops it at once. When the watcher is
// replaced (the panel restarts), every icon registers again.
//
// Thread: GUI thread only (bus callbacks run in its main context).

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gtk_compat.h"
#include "platform/gtk/tray_icon.h"

namespace platform::gtk {

class SniIcon;

class SniTray {
 public:
  // Connects to the session bus; null when there is none. An address that
  // would start a bus of its own (autolaunch) counts as none.
  static std::unique_ptr<SniTray> Connect();
  ~SniTray();
  SniTray(const SniTray&) = delete;
  SniTray& operator=(const SniTray&) = delete;

  // A watcher runs and a host has registered with it, so an item would be
  // shown. Asks the bus now (blocking, each call bounded to one second).
  bool HostAvailable();
  // The connection is gone (the bus went away).
  bool IsClosed() const;
  size_t IconCount() const { return icons_.size(); }

  // Exports an icon and registers it with the watcher; null when the bus or
  // the watcher refused it or did not answer in time.
  std::unique_ptr<TrayIconPeer> AddIcon(const std::string& icon_name, const std::string& tip,
                                        TrayMessageSink sink);

 private:
  friend class SniIcon;
  SniTray(std::string address, GObjectPtr<GDBusConnection> bus);
  static void OnWatcherAppeared(GDBusConnection*, const gchar* name, const gchar* owner,
                                gpointer self);
  static void OnWatcherVanished(GDBusConnection*, const gchar* name, gpointer self);
  void Forget(SniIcon* icon);

  std::string address_;
  GObjectPtr<GDBusConnection> bus_;
  std::unique_ptr<GDBusNodeInfo, void (*)(GDBusNodeInfo*)> item_info_;
  guint watch_id_ = 0;
  // The watcher's unique name the icons are registered with.
  std::string watcher_owner_;
  std::vector<SniIcon*> icons_;
  unsigned next_icon_ = 1;
};

}  // namespace platform::gtk
