#pragma once
// The WebKitGTK view as the launcher's html area page
// (launcher/html_view_peer.h).

namespace launcher::gtk {

// Makes html areas show their pages in WebKit views (launcher/gtk/html_view.h);
// links the user opens in a new window go to the user's browser. Call once,
// on the GUI thread, after the GTK backend is installed. The launcher's web
// context is made with the first page; an html area WebKit cannot make a
// page for is reported then. Returns true.
bool InstallHtmlViewFactory();

// Empties the memory and disk caches of the launcher pages' web context;
// cookies and site storage stay (players stay logged in). Thread: GUI.
void ClearHtmlViewCaches();

}  // namespace launcher::gtk
