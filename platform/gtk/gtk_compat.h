#pragma once
// The one place where GTK/GLib meet our C++: ownership of GObjects and
// other GLib/Cairo handles in unique_ptr deleters, the single dispatch into
// the GUI thread, and the deprecated GTK 3 calls we still need (the XEmbed
// tray icon), with their deprecation warnings silenced here
// only.

#include <cairo.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/geometry.h"

namespace platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
// Holds one reference of a GObject (for widgets: taken with
// g_object_ref_sink, so the floating reference becomes ours).
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
template <typename T>
GObjectPtr<T> TakeWidget(T* floating) {
  g_object_ref_sink(floating);
  return GObjectPtr<T>(floating);
}

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using MainLoopPtr = std::unique_ptr<GMainLoop, MainLoopUnref>;

struct RegionDestroy {
  void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionDestroy>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Runs `task` on the GUI thread (the thread running the GLib default main
// context) from an idle callback. Thread: any.
void PostToUiThread(std::function<void()> task);

// A repeating GLib timeout that calls `tick`; returns its source id. The
// default priority lies below input and repainting (as timer messages come
// after input and painting), so a busy timer cannot starve either.
// Thread: GUI.
guint AddRepeatingTimeout(unsigned period_ms, std::function<void()> tick,
                          int priority = G_PRIORITY_DEFAULT_IDLE);

// Sets the X shape of a toplevel window: the input shape (where it takes
// the pointer) and, when `bounding`, the bounding shape too (where it is
// drawn at all). Null `area` removes the shapes. GDK's own shape calls do
// not reach the X server for GTK toplevels, hence the X11 SHAPE extension
// directly. Thread: GUI.
void SetWindowShape(GdkWindow* window, const std::vector<CRect>* area, bool bounding);

// ---- deprecated GTK 3 API, wrapped ----
GtkStatusIcon* NewStatusIcon(const char* icon_name);
void SetStatusIconTip(GtkStatusIcon* icon, const char* tip);
void SetStatusIconVisible(GtkStatusIcon* icon, bool visible);

}  // namespace platform::gtk
