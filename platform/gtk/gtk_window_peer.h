#pragma once
// One dialog's GTK window (see gtk_backend.h for the mapping).
//
// Thread: GUI thread only.

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/gtk/gtk_compat.h"

namespace platform::gtk {

class GtkBackendImpl;

class GtkWindowPeer : public WindowPeer {
 public:
  GtkWindowPeer(GtkBackendImpl& backend, CDialog& dialog);
  ~GtkWindowPeer() override;

  void SetTitle(std::string_view title) override;
  void SetGeometry(const CRect& rect) override;
  void Show(int command) override;
  void Invalidate(const CRect& rect) override;
  void UpdateNow() override;
  void SetCursor(CursorKind cursor) override;
  void BeginMoveDrag() override;
  void BeginResizeDrag(ResizeEdge edge) override;
  void SetMinimumSize(CSize size) override;
  void LayerChanged() override;
  void SetUrgent(bool urgent) override;
  void SetShowInTaskbar(bool show) override;
  void SetKeepAbove(bool above) override;
  void Activate() override;
  void* NativeHandle() override { return window_.get(); }

  GtkFixed* native_container() const { return fixed_; }
  GtkWidget* area() const { return area_; }
  CDialog& dialog() const { return dialog_; }

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean OnCrossing(GtkWidget*, GdkEventCrossing* event, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean OnFocus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean OnQueryTooltip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                 gpointer self);

  void PaintLayered(cairo_t* cr);
  void ApplyShape(const std::optional<std::vector<CRect>>& area);
  void NoteButtonEvent(const GdkEventButton* event);

  GtkBackendImpl& backend_;
  CDialog& dialog_;
  GObjectPtr<GtkWindow> window_;
  GtkWidget* area_ = nullptr;  // owned by window_
  GtkFixed* fixed_ = nullptr;  // owned by window_
  bool composited_ = false;
  bool shown_once_ = false;
  // The geometry we asked for and not yet seen confirmed; configure events
  // that still carry an older geometry are skipped meanwhile.
  std::optional<CRect> pending_geometry_;
  gint64 pending_since_us_ = 0;
  std::optional<ResizeEdge> drag_edge_;
  // The last press, for starting drags from it.
  guint last_button_ = 1;
  CPoint last_press_root_;
  guint32 last_press_time_ = GDK_CURRENT_TIME;
  std::vector<unsigned> keys_down_;
  std::optional<std::vector<CRect>> applied_shape_;
  // The layered picture last rendered, painted again as long as the dialog
  // did not change: GTK redraws the window under a native child (a movie)
  // at every frame of that child.
  CBitmap layered_picture_;
  bool layered_stale_ = true;
};

}  // namespace platform::gtk
