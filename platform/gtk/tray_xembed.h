#pragma once
// The XEmbed system tray: a panel that owns the X selection
// _NET_SYSTEM_TRAY_S<screen> docks each icon's small window into itself.
// Our icon there is a GtkStatusIcon (gtk_compat.h wraps the deprecated API).
//
// Thread: GUI thread only.

#include <memory>
#include <string>

#include "platform/gtk/tray_icon.h"

namespace platform::gtk {

// True when a tray manager owns the selection of the default screen now.
bool XEmbedTrayManagerRunning();

// A visible GtkStatusIcon with the themed icon and the tip. Presses and
// releases of the left and right buttons reach `sink` as kWm... messages
// (a second press within the double-click time as kWm...DblClk).
std::unique_ptr<TrayIconPeer> NewStatusIconPeer(const std::string& icon_name,
                                                const std::string& tip, TrayMessageSink sink);

}  // namespace platform::gtk
