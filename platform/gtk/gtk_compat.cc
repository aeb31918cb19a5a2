/*
 * Hands std::function tasks to the GLib main loop. Each task is boxed in a heap Task, and
 * DeleteTask frees it when its source ends, after one run for idle posts or on removal for
 * repeating timeouts. SetWindowShape writes X SHAPE input and bounding shapes directly through
 * Xlib. The GtkStatusIcon wrappers keep the deprecation warnings inside this file.
 */
#include "platform/gtk/gtk_compat.h"

#include <utility>

// Xlib's macros last.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace platform::gtk {
namespace {

struct Task {
  std::function<void()> run;
};

gboolean RunTaskOnce(gpointer data) {
  static_cast<Task*>(data)->run();
  return G_SOURCE_REMOVE;
}

gboolean RunTaskRepeating(gpointer data) {
  static_cast<Task*>(data)->run();
  return G_SOURCE_CONTINUE;
}

void DeleteTask(gpointer data) {
  // Rebuilds the unique_ptr released in PostToUiThread or AddRepeatingTimeout so that the Task is
  // deleted.
  std::unique_ptr<Task>(static_cast<Task*>(data)).reset();
}

}  // namespace

void PostToUiThread(std::function<void()> task) {
  // GLib owns the task from here; DeleteTask frees it after it ran.
  auto owned = std::make_unique<Task>(Task{std::move(task)});
  // The task runs once at G_PRIORITY_DEFAULT, which comes before sources at lower, idle
  // priorities.
  g_idle_add_full(G_PRIORITY_DEFAULT, RunTaskOnce, owned.release(), DeleteTask);
}

guint AddRepeatingTimeout(unsigned period_ms, std::function<void()> tick, int priority) {
  auto owned = std::make_unique<Task>(Task{std::move(tick)});
  // The returned id is what StopTimer passes to g_source_remove.
  return g_timeout_add_full(priority, period_ms, RunTaskRepeating, owned.release(), DeleteTask);
}

// Does nothing for a non-X11 window. An empty vector, or one whose rectangles are all empty, sets
// an empty shape; a null area instead clears the shape back to the whole window.
void SetWindowShape(GdkWindow* window, const std::vector<CRect>* area, bool bounding) {
  if (!GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window xid = GDK_WINDOW_XID(window);
  const int kinds[] = {ShapeInput, ShapeBounding};
  for (int kind : kinds) {
    if (kind == ShapeBounding && !bounding) continue;
    if (!area) {
      // A None mask with ShapeSet removes the shape of this kind.
      XShapeCombineMask(display, xid, kind, 0, 0, None, ShapeSet);
      continue;
    }
    std::vector<XRectangle> rects;
    rects.reserve(area->size());
    for (const CRect& r : *area) {
      if (r.IsRectEmpty()) continue;
      rects.push_back({static_cast<short>(r.left), static_cast<short>(r.top),
                       static_cast<unsigned short>(r.Width()),
                       static_cast<unsigned short>(r.Height())});
    }
    // ShapeSet replaces the earlier shape of this kind instead of merging with it.
    XShapeCombineRectangles(display, xid, kind, 0, 0, rects.data(), static_cast<int>(rects.size()),
                            ShapeSet, YXBanded);
  }
}

// GtkStatusIcon is deprecated in GTK 3 but is what an XEmbed system tray
// needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

GtkStatusIcon* NewStatusIcon(const char* icon_name) {
  return gtk_status_icon_new_from_icon_name(icon_name);
}

void SetStatusIconTip(GtkStatusIcon* icon, const char* tip) {
  gtk_status_icon_set_tooltip_text(icon, tip);
}

void SetStatusIconVisible(GtkStatusIcon* icon, bool visible) {
  gtk_status_icon_set_visible(icon, visible);
}

#pragma GCC diagnostic pop

}  // namespace platform::gtk
