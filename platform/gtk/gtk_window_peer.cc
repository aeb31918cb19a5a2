/*
 * Backs a CDialog with an undecorated GtkWindow: a drawing area paints through the dialog and
 * takes the pointer, under a pass-through GtkFixed for native children. GTK signals become dialog
 * dispatches for paint, mouse, keys, configure, close, iconify, focus and tooltips. MouseFromEvent
 * is shared with the backend's event filter. The peer registers with the backend so HandleEvent
 * can find it, and disconnects its handlers before destroying the window. Non-opaque layer kinds
 * paint a cached bitmap and take the X shape from it, with layered_stale_ marking when to render
 * again.
 */
#include "platform/gtk/gtk_window_peer.h"

#include <algorithm>
#include <cmath>

#include "platform/dc.h"
#include "platform/gtk/gtk_backend_impl.h"
#include "platform/keys.h"

namespace platform::gtk {
namespace {

// Configure events that still show an older geometry are skipped for this
// long after we asked for a new one.
constexpr gint64 kPendingGeometryUs = 500 * 1000;

// Only the first three buttons, Shift and Control are mapped; Alt is not reported.
unsigned MouseFlags(guint state) {
  unsigned flags = 0;
  if (state & GDK_BUTTON1_MASK) flags |= kMkLButton;
  if (state & GDK_BUTTON2_MASK) flags |= kMkMButton;
  if (state & GDK_BUTTON3_MASK) flags |= kMkRButton;
  if (state & GDK_SHIFT_MASK) flags |= kMkShift;
  if (state & GDK_CONTROL_MASK) flags |= kMkControl;
  return flags;
}

// Buttons above 3 give no flag.
unsigned ButtonFlag(guint button) {
  switch (button) {
    case 1:
      return kMkLButton;
    case 2:
      return kMkMButton;
    case 3:
      return kMkRButton;
    default:
      return 0;
  }
}

// A value not listed falls back to the south-east edge.
GdkWindowEdge GdkEdge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::kLeft:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::kRight:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::kTop:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::kTopLeft:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::kTopRight:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::kBottom:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::kBottomLeft:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::kBottomRight:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

}  // namespace

GtkWindowPeer::GtkWindowPeer(GtkBackendImpl& backend, CDialog& dialog)
    : backend_(backend), dialog_(dialog) {
  // Sinking the reference makes window_ own the window until the destructor.
  window_ = TakeWidget(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* win = window_.get();
  GtkWidget* w = GTK_WIDGET(win);
  gtk_window_set_decorated(win, FALSE);
  // The task bar and window switchers show it (the window draws no frame).
  gtk_window_set_icon_name(win, kApplicationIconName);
  gtk_widget_set_app_paintable(w, TRUE);
  GdkScreen* screen = gtk_widget_get_screen(w);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  // The window counts as composited only when there is both a compositor and an RGBA visual. This
  // decides whether ApplyShape also cuts the bounding shape.
  composited_ = gdk_screen_is_composited(screen) && rgba;
  // The visual must be set before the window is realized.
  if (composited_) gtk_widget_set_visual(w, rgba);
  if (CDialog* owner = dialog.GetOwner()) {
    if (GtkWindowPeer* owner_peer = dynamic_cast<GtkWindowPeer*>(owner->peer())) {
      // The window is made transient only when the owner has a GTK peer.
      gtk_window_set_transient_for(win, owner_peer->window_.get());
    }
  }

  GtkWidget* overlay = gtk_overlay_new();
  area_ = gtk_drawing_area_new();
  // A drawing area selects no input events by default; without these masks the button, motion and
  // leave handlers would never fire.
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                   GDK_LEAVE_NOTIFY_MASK);
  // Without this the "query-tooltip" signal is not emitted.
  gtk_widget_set_has_tooltip(area_, TRUE);
  gtk_container_add(GTK_CONTAINER(overlay), area_);
  fixed_ = GTK_FIXED(gtk_fixed_new());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(fixed_));
  // Pass-through sends clicks on the empty parts of the GtkFixed to the drawing area below it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), GTK_WIDGET(fixed_), TRUE);
  gtk_container_add(GTK_CONTAINER(win), overlay);

  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnCrossing), this);
  g_signal_connect(area_, "query-tooltip", G_CALLBACK(OnQueryTooltip), this);
  g_signal_connect(win, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(win, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(win, "configure-event", G_CALLBACK(OnConfigure), this);
  g_signal_connect(win, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(win, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(OnFocus), this);
  g_signal_connect(win, "focus-out-event", G_CALLBACK(OnFocus), this);

  // Only the contents are shown here; the window itself waits for Show.
  gtk_widget_show_all(overlay);
  gtk_widget_realize(area_);  // cursors and shapes can be set before the first show
  backend_.RegisterPeer(win, this);
}

// The peer unregisters and disconnects first, so signals emitted while the window is destroyed do
// not reach this half-destroyed object.
GtkWindowPeer::~GtkWindowPeer() {
  backend_.UnregisterPeer(window_.get());
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

void GtkWindowPeer::SetTitle(std::string_view title) {
  const std::string text(title);
  gtk_window_set_title(window_.get(), text.c_str());
}

// Records the rectangle and the time it was requested so OnConfigure can skip configure events
// that still show the older geometry.
void GtkWindowPeer::SetGeometry(const CRect& rect) {
  layered_stale_ = true;
  pending_geometry_ = rect;
  pending_since_us_ = g_get_monotonic_time();
  gtk_window_move(window_.get(), rect.left, rect.top);
  // The size is clamped to at least 1 by 1, because GTK rejects smaller sizes.
  gtk_window_resize(window_.get(), std::max(1, rect.Width()), std::max(1, rect.Height()));
}

void GtkWindowPeer::Show(int command) {
  GtkWindow* win = window_.get();
  // The dialog drops invalidations while hidden.
  layered_stale_ = true;
  switch (command) {
    case kSwHide:
      gtk_widget_hide(GTK_WIDGET(win));
      return;
    case kSwMinimize:
    case kSwShowMinimized:
      gtk_window_iconify(win);
      return;
    case kSwRestore:
      gtk_window_deiconify(win);
      break;
    default:
      break;
  }
  if (!shown_once_) {
    // Place it before the first map so the window appears where asked.
    const CRect r = dialog_.GetWindowRect();
    gtk_window_move(win, r.left, r.top);
    shown_once_ = true;
  }
  // kSwShowNoActivate maps the window without giving it focus and without presenting it.
  gtk_window_set_focus_on_map(win, command != kSwShowNoActivate);
  gtk_widget_show(GTK_WIDGET(win));
  if (command != kSwShowNoActivate) gtk_window_present(win);
}

void GtkWindowPeer::Invalidate(const CRect& rect) {
  // An inverted rectangle would reach pixman as an invalid region.
  if (rect.IsRectEmpty()) return;
  layered_stale_ = true;
  gtk_widget_queue_draw_area(area_, rect.left, rect.top, rect.Width(), rect.Height());
}

// The body is empty.
void GtkWindowPeer::UpdateNow() {
  // GTK 3 paints on its frame clock; a queued redraw follows within a frame.
}

void GtkWindowPeer::SetCursor(CursorKind cursor) {
  if (GdkWindow* gw = gtk_widget_get_window(area_))
    gdk_window_set_cursor(gw, backend_.Cursor(cursor));
}

// Uses the button, position and time of the last press saved by NoteButtonEvent, so this must
// follow a press on the drawing area.
void GtkWindowPeer::BeginMoveDrag() {
  gtk_window_begin_move_drag(window_.get(), static_cast<gint>(last_button_), last_press_root_.x,
                             last_press_root_.y, last_press_time_);
}

void GtkWindowPeer::BeginResizeDrag(ResizeEdge edge) {
  // The edge stays set and goes to DispatchConfigure until the next press, or until motion with no
  // button held.
  drag_edge_ = edge;
  gtk_window_begin_resize_drag(window_.get(), GdkEdge(edge), static_cast<gint>(last_button_),
                               last_press_root_.x, last_press_root_.y, last_press_time_);
}

void GtkWindowPeer::SetMinimumSize(CSize size) {
  GdkGeometry geometry{};
  // Sizes are clamped to at least 1.
  geometry.min_width = std::max(1, size.cx);
  geometry.min_height = std::max(1, size.cy);
  gtk_window_set_geometry_hints(window_.get(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void GtkWindowPeer::LayerChanged() {
  layered_stale_ = true;
  // Only a switch to opaque removes the shape here; layered kinds set it on their next paint.
  if (dialog_.GetLayerKind() == LayerKind::kOpaque) ApplyShape(std::nullopt);
  gtk_widget_queue_draw(area_);
}

void GtkWindowPeer::SetUrgent(bool urgent) {
  gtk_window_set_urgency_hint(window_.get(), urgent);
}
void GtkWindowPeer::SetShowInTaskbar(bool show) {
  gtk_window_set_skip_taskbar_hint(window_.get(), !show);
}
void GtkWindowPeer::SetKeepAbove(bool above) {
  gtk_window_set_keep_above(window_.get(), above);
}
void GtkWindowPeer::Activate() {
  gtk_window_present(window_.get());
}

void GtkWindowPeer::ApplyShape(const std::optional<std::vector<CRect>>& area) {
  // Skips when the shape is unchanged. Before the window is realized there is no GdkWindow,
  // nothing is recorded, and the next call tries again.
  if (area == applied_shape_) return;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_.get()));
  if (!gw) return;
  // Without a compositor alpha is not shown: cut the window itself too.
  SetWindowShape(gw, area ? &*area : nullptr, !composited_);
  applied_shape_ = area;
}

void GtkWindowPeer::PaintLayered(cairo_t* cr) {
  const CRect window = dialog_.GetWindowRect();
  // The dialog is rendered again when marked stale or when the window size no longer matches the
  // cached bitmap.
  if (layered_stale_ || layered_picture_.Width() != window.Width() ||
      layered_picture_.Height() != window.Height()) {
    // Cleared first: what the painting itself invalidates is painted next.
    layered_stale_ = false;
    layered_picture_ = dialog_.RenderToBitmap();
    ApplyShape(dialog_.InputArea(layered_picture_));
  }
  const CBitmap& rendered = layered_picture_;
  cairo_save(cr);
  // SOURCE replaces the pixels, alpha included, instead of blending over what was drawn before. A
  // null bitmap clears the window to transparent.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (rendered.IsNull()) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  } else {
    cairo_set_source_surface(cr, rendered.surface(), 0, 0);
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

gboolean GtkWindowPeer::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  // Non-opaque layer kinds paint the cached bitmap; the opaque kind paints straight through a CDC
  // on GTK's cairo context.
  if (peer->dialog_.GetLayerKind() != LayerKind::kOpaque) {
    peer->PaintLayered(cr);
    return TRUE;
  }
  CDC dc(cr);
  peer->dialog_.DispatchPaint(dc);
  return TRUE;
}

void GtkWindowPeer::NoteButtonEvent(const GdkEventButton* event) {
  last_button_ = event->button;
  last_press_root_ = {static_cast<int>(std::floor(event->x_root)),
                      static_cast<int>(std::floor(event->y_root))};
  last_press_time_ = event->time;
}

// GDK reports the button state from before the event, so a press adds its own button and a release
// removes it. For example, pressing button 1 with nothing held gives flags with kMkLButton set,
// and the matching release clears it. Coordinates are floored, so -0.5 becomes -1.
MouseInput GtkBackendImpl::MouseFromEvent(GdkEventType type, double x, double y, double x_root,
                                          double y_root, guint state, guint button) {
  MouseInput in;
  in.point = {static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))};
  in.screen = {static_cast<int>(std::floor(x_root)), static_cast<int>(std::floor(y_root))};
  in.flags = MouseFlags(state);
  in.time = TickCount();
  in.button = static_cast<int>(button);
  if (type == GDK_BUTTON_PRESS) {
    in.kind = MouseInput::kPress;
    in.flags |= ButtonFlag(button);  // the message reports the new state
  } else if (type == GDK_BUTTON_RELEASE) {
    in.kind = MouseInput::kRelease;
    in.flags &= ~ButtonFlag(button);
  } else {
    in.kind = MouseInput::kMotion;
  }
  return in;
}

gboolean GtkWindowPeer::OnButton(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  // Double clicks are told by the dialog from the plain presses.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
  if (event->type == GDK_BUTTON_PRESS) {
    peer->NoteButtonEvent(event);
    // A new press ends any resize edge that was still being reported.
    peer->drag_edge_.reset();
  }
  const MouseInput in = peer->backend_.MouseFromEvent(
      event->type, event->x, event->y, event->x_root, event->y_root, event->state, event->button);
  // The handler may destroy this window: nothing of `peer` is used after.
  peer->dialog_.DispatchMouse(in);
  return TRUE;
}

gboolean GtkWindowPeer::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  if (!(event->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)))
    peer->drag_edge_.reset();
  const MouseInput in = peer->backend_.MouseFromEvent(
      GDK_MOTION_NOTIFY, event->x, event->y, event->x_root, event->y_root, event->state, 0);
  peer->dialog_.DispatchMouse(in);
  return TRUE;
}

gboolean GtkWindowPeer::OnCrossing(GtkWidget*, GdkEventCrossing* event, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  // Leaving into a child window does not count as the pointer leaving the dialog.
  if (event->type == GDK_LEAVE_NOTIFY && event->detail != GDK_NOTIFY_INFERIOR)
    peer->dialog_.DispatchPointerLeft();
  return FALSE;
}

gboolean GtkWindowPeer::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  // The key's own symbol, whatever modifiers are held ("1", not "!").
  guint keyval = event->keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(peer->area_));
  // Translates the hardware keycode with no modifiers in group 0.
  gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                      static_cast<GdkModifierType>(0), 0, &keyval, nullptr, nullptr,
                                      nullptr);
  const unsigned vk = VirtualKeyFromKeysym(keyval);
  // Keys with no virtual-key code propagate to GTK untouched.
  if (vk == 0) return FALSE;
  KeyInput in;
  in.down = event->type == GDK_KEY_PRESS;
  in.vk = vk;
  auto& down = peer->keys_down_;
  const auto it = std::find(down.begin(), down.end(), vk);
  if (in.down) {
    // A press of a key already in keys_down_ is an auto-repeat. Its release removes it from the
    // list.
    in.repeat = it != down.end();
    if (!in.repeat) down.push_back(vk);
  } else if (it != down.end()) {
    down.erase(it);
  }
  in.alt = (event->state & GDK_MOD1_MASK) != 0;
  in.shift = (event->state & GDK_SHIFT_MASK) != 0;
  in.control = (event->state & GDK_CONTROL_MASK) != 0;
  in.time = peer->backend_.TickCount();
  // A native child with the focus (a page, a movie) gets what the dialog's
  // pre-translation left alone.
  GtkWidget* focus = gtk_window_get_focus(peer->window_.get());
  const bool native_focus = focus && focus != peer->area_;
  const bool consumed = peer->dialog_.DispatchKey(in);
  // Returning TRUE stops GTK. A key the dialog did not consume still reaches a focused native
  // child, because FALSE is returned only in that case.
  return consumed || !native_focus;
}

gboolean GtkWindowPeer::OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  const CRect rect = CRect::FromXYWH(event->x, event->y, event->width, event->height);
  // While a requested geometry is pending, the event that matches it is swallowed, and mismatches
  // within 500 ms are treated as stale. For example, after SetGeometry(0,0,400,300), an event
  // still reading 300 by 200 after 100 ms is skipped, while the same event after 600 ms clears the
  // pending rectangle and is reported.
  if (peer->pending_geometry_) {
    if (rect == *peer->pending_geometry_) {
      peer->pending_geometry_.reset();
      return FALSE;
    }
    if (g_get_monotonic_time() - peer->pending_since_us_ < kPendingGeometryUs) return FALSE;
    peer->pending_geometry_.reset();
  }
  peer->dialog_.DispatchConfigure(rect, peer->drag_edge_);
  return FALSE;
}

gboolean GtkWindowPeer::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWindowPeer*>(self)->dialog_.DispatchCloseRequest();
  // Returning TRUE keeps GTK from destroying the window.
  return TRUE;  // the dialog decides; GTK must not destroy the window
}

gboolean GtkWindowPeer::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  // Only changes to the iconified state are reported; other state bits are ignored.
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    static_cast<GtkWindowPeer*>(self)->dialog_.DispatchIconic(
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  }
  return FALSE;
}

gboolean GtkWindowPeer::OnFocus(GtkWidget*, GdkEventFocus* event, gpointer self) {
  // A nonzero `in` means the window gained focus.
  static_cast<GtkWindowPeer*>(self)->dialog_.DispatchActivate(event->in != 0);
  return FALSE;
}

gboolean GtkWindowPeer::OnQueryTooltip(GtkWidget*, gint x, gint y, gboolean /*keyboard*/,
                                       GtkTooltip* tooltip, gpointer self) {
  auto* peer = static_cast<GtkWindowPeer*>(self);
  CRect area;
  const std::string text = peer->dialog_.ToolTipAt({x, y}, &area);
  // An empty text means no tooltip at this point. A non-empty area limits where the tooltip stays
  // valid before it is queried again.
  if (text.empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, text.c_str());
  if (!area.IsRectEmpty()) {
    const GdkRectangle tip_area{area.left, area.top, area.Width(), area.Height()};
    gtk_tooltip_set_tip_area(tooltip, &tip_area);
  }
  return TRUE;
}

}  // namespace platform::gtk
