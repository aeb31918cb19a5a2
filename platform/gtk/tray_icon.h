#pragma once
// One notification-area icon as the desktop shows it, whatever protocol
// carries it: a StatusNotifierItem on the session bus (tray_sni.h) or a
// GtkStatusIcon docked into an XEmbed system tray (tray_xembed.h). The
// backend owns the peers; a peer lives as long as its icon is shown.
//
// Thread: GUI thread only.

#include <functional>
#include <string>

namespace platform::gtk {

// Receives the icon's mouse messages (kWmLButtonUp ...). Called from inside
// the toolkit's or the bus's own callback: the receiver must not destroy
// the peer there (the backend posts the message on to the dialog).
using TrayMessageSink = std::function<void(unsigned mouse_message)>;

class TrayIconPeer {
 public:
  virtual ~TrayIconPeer() = default;
  // UTF-8, already trimmed to what the tray keeps.
  virtual void SetTip(const std::string& tip) = 0;
};

}  // namespace platform::gtk
