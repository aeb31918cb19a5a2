/*
 * Puts the program's tray icon in an XEmbed notification area and reports whether such a tray is
 * running. XEmbedTrayManagerRunning asks the X server whether anyone owns the tray selection of
 * the default screen. StatusIconPeer owns a GtkStatusIcon and connects its press and release
 * signals to OnButton. OnButton turns left and right button events into kWm... mouse messages and
 * passes them to the sink. The peer is registered as the signal's user data, so it must live as
 * long as those handlers are connected.
 */
#include "platform/gtk/tray_xembed.h"

#include <string>

#include "platform/backend.h"
#include "platform/gtk/gtk_compat.h"
#include "platform/messages.h"

// Xlib's macros last.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace platform::gtk {
namespace {

class StatusIconPeer : public TrayIconPeer {
 public:
  // The tip is set and the handlers are connected before the icon is made visible, so no click can
  // arrive before the sink is wired up.
  StatusIconPeer(const std::string& icon_name, const std::string& tip, TrayMessageSink sink)
      : icon_(NewStatusIcon(icon_name.c_str())), sink_(std::move(sink)) {
    SetStatusIconTip(icon_.get(), tip.c_str());
    g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(OnButton), this);
    g_signal_connect(icon_.get(), "button-release-event", G_CALLBACK(OnButton), this);
    SetStatusIconVisible(icon_.get(), true);
  }
  // The icon is hidden first, then every handler that carries this peer as its data is
  // disconnected, so no event can reach a destroyed peer.
  ~StatusIconPeer() override {
    SetStatusIconVisible(icon_.get(), false);
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
  }
  // Copying is deleted because the raw `this` registered with GTK would otherwise be shared by two
  // objects.
  StatusIconPeer(const StatusIconPeer&) = delete;
  StatusIconPeer& operator=(const StatusIconPeer&) = delete;

  void SetTip(const std::string& tip) override { SetStatusIconTip(icon_.get(), tip.c_str()); }

 private:
  // Returning TRUE stops GTK from passing the event on to any other handler.
  static gboolean OnButton(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto* peer = static_cast<StatusIconPeer*>(self);
    // GDK's own 2BUTTON/3BUTTON events are not used: double clicks are told
    // from the plain presses, as for windows.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    const bool press = event->type == GDK_BUTTON_PRESS;
    const CPoint at{static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
    unsigned message = 0;
    // Only presses consult clicks_; releases always map to the plain ...ButtonUp. Buttons other
    // than 1 and 3 leave message at 0, so nothing is sent.
    if (event->button == 1) {
      message = !press                                            ? kWmLButtonUp
                : peer->clicks_.IsDoubleClick(1, at, event->time) ? kWmLButtonDblClk
                                                                  : kWmLButtonDown;
    } else if (event->button == 3) {
      message = !press                                            ? kWmRButtonUp
                : peer->clicks_.IsDoubleClick(3, at, event->time) ? kWmRButtonDblClk
                                                                  : kWmRButtonDown;
    }
    if (message != 0) peer->sink_(message);
    return TRUE;
  }

  GObjectPtr<GtkStatusIcon> icon_;
  TrayMessageSink sink_;
  DoubleClickDetector clicks_;
};

}  // namespace

bool XEmbedTrayManagerRunning() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  // With screen 0 the selection is "_NET_SYSTEM_TRAY_S0".
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  // None means no process owns the selection, so no tray manager is running.
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != None;
}

std::unique_ptr<TrayIconPeer> NewStatusIconPeer(const std::string& icon_name,
                                                const std::string& tip, TrayMessageSink sink) {
  return std::make_unique<StatusIconPeer>(icon_name, tip, std::move(sink));
}

}  // namespace platform::gtk
