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
  std::unique_ptr<Task>(static_cast<Task*>(data)).reset();
}

struct MenuPoint {
  CPoint screen;
};

void PlaceMenu(GtkMenu* /*menu*/, gint* x, gint* y, gboolean* push_in, gpointer data) {
  const auto* point = static_cast<MenuPoint*>(data);
  *x = point->screen.x;
  *y = point->screen.y;
  *push_in = TRUE;
}

}  // namespace

void PostToUiThread(std::function<void()> task) {
  // GLib owns the task from here; DeleteTask frees it after it ran.
  auto owned = std::make_unique<Task>(Task{std::move(task)});
  g_idle_add_full(G_PRIORITY_DEFAULT, RunTaskOnce, owned.release(), DeleteTask);
}

guint AddRepeatingTimeout(unsigned period_ms, std::function<void()> tick, int priority) {
  auto owned = std::make_unique<Task>(Task{std::move(tick)});
  return g_timeout_add_full(priority, period_ms, RunTaskRepeating, owned.release(), DeleteTask);
}

void SetWindowShape(GdkWindow* window, const std::vector<CRect>* area, bool bounding) {
  if (!GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const Window xid = GDK_WINDOW_XID(window);
  const int kinds[] = {ShapeInput, ShapeBounding};
  for (int kind : kinds) {
    if (kind == ShapeBounding && !bounding) continue;
    if (!area) {
      XShapeCombineMask(display, xid, kind, 0, 0, None, ShapeSet);
      continue;
    }
    std::vector<XRectangle> rects;
    rects.reserve(area->size());
    for (const CRect& r : *area) {
      rects.push_back({static_cast<short>(r.left), static_cast<short>(r.top),
                       static_cast<unsigned short>(r.Width()),
                       static_cast<unsigned short>(r.Height())});
    }
    XShapeCombineRectangles(display, xid, kind, 0, 0, rects.data(), static_cast<int>(rects.size()),
                            ShapeSet, YXBanded);
  }
}

// GtkStatusIcon and gtk_menu_popup are deprecated in GTK 3 but are what an
// X11 notification area and a menu at an arbitrary screen point need.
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

void PopupMenuAtScreenPoint(GtkMenu* menu, CPoint screen, guint32 time) {
  // The position callback runs inside gtk_menu_popup and again when the
  // menu is re-positioned; the point lives as long as the menu.
  auto point = std::make_unique<MenuPoint>(MenuPoint{screen});
  MenuPoint* raw = point.get();
  // The menu owns the point from here and frees it when it is finalised.
  g_object_set_data_full(G_OBJECT(menu), "launcher-menu-point", point.release(), [](gpointer p) {
    std::unique_ptr<MenuPoint>(static_cast<MenuPoint*>(p));
  });
  gtk_menu_popup(menu, nullptr, nullptr, PlaceMenu, raw, 0, time);
}

#pragma GCC diagnostic pop

}  // namespace platform::gtk
