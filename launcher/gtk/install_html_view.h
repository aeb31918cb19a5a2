#pragma once
// The WebKitGTK view as the launcher's html area page
// (launcher/html_view_peer.h).

namespace launcher::gtk {

// Makes html areas show their pages in WebKit views (launcher/gtk/html_view.h);
// links the user opens in a new window go to the user's browser. Call once,
// on the GUI thread, after the GTK backend is installed. False when WebKit
// cannot make the launcher's web context (html areas then cannot be made).
bool InstallHtmlViewFactory();

// Empties the memory and disk caches of the launcher pages' web context;
// cookies and site storage stay (players stay logged in). Thread: GUI.
void ClearHtmlViewCaches();

}  // namespace launcher::gtk
