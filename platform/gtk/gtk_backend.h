#pragma once
// The GTK 3 / X11 backend of the window layer.
//
// Install() opens the display (GDK's X11 backend only) and, when that
// works, makes GTK the backend of every CDialog and shows message boxes as
// modal GtkMessageDialogs. When no display can be opened it changes nothing:
// the display-free backend stays (message boxes go to standard error), so
// the program still runs without X.
//
// Mapping: a CDialog is an undecorated GtkWindow holding a GtkOverlay: a
// GtkDrawingArea that paints through the dialog (OnPaint and the controls)
// and gets the pointer, with a pass-through GtkFixed on top for native child
// widgets (GetNativeChildContainer). Colour-keyed and per-pixel-alpha
// windows set the window's input shape from the rendered pixels; with a
// compositing manager they use an RGBA visual, without one they also set the
// bounding shape so keyed pixels really show what lies behind. Timers are
// GLib timeouts, modal runs nested GMainLoops, hot keys XGrabKey on the root
// window with a GDK event filter. The tray icon is a StatusNotifierItem on
// the session bus where a watcher with a host runs (tray_sni.h), else a
// GtkStatusIcon where an XEmbed tray manager runs (tray_xembed.h), else
// AddTrayIcon fails. Pop-up menus open wholly inside the work area.
//
// Thread: the thread that called Install() is the GUI thread.

#include <gtk/gtk.h>

#include "platform/dialog.h"

namespace platform::gtk {

// True when GTK is now the backend.
bool Install(int* argc, char*** argv);

// The container for native child widgets of a dialog's window (a GtkFixed
// in client coordinates), null when the dialog has no GTK window.
GtkFixed* GetNativeChildContainer(CDialog& dialog);
// The dialog's GtkWindow, or null.
GtkWindow* GetGtkWindow(CDialog& dialog);

// The presenter Install() sets: a modal GtkMessageDialog (OK, or OK and
// Cancel with Cancel preselected when the flags ask for the second button).
int PresentMessageBox(std::string_view text, std::string_view caption, unsigned flags);

}  // namespace platform::gtk
