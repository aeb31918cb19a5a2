/*
 * Connects the window layer to GTK 3 on X11. Install limits GDK to X11, starts GTK, and registers
 * GtkBackendImpl and the message-box presenter. The backend routes every GDK event through
 * HandleEvent, which offers pointer input on a dialog's native child widgets to the dialog before
 * GTK gets it. Modal runs, pop-up menus and message boxes each spin a nested main loop, and
 * modal_runs_ is the stack that ActiveModalWindow and WakeModalLoop read. Hot-key presses and tray
 * messages reach their dialog later through Post, and the posted task first checks that its key or
 * icon is still registered.
 */
#include "platform/gtk/gtk_backend.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/engine_environment.h"
#include "platform/gtk/gtk_backend_impl.h"
#include "platform/gtk/gtk_window_peer.h"
#include "platform/gtk/tray_sni.h"
#include "platform/gtk/tray_xembed.h"
#include "platform/keys.h"
#include "platform/message_box.h"

namespace platform::gtk {
namespace {

// Lock and Num Lock must not change what a hot key is.
constexpr unsigned kIgnoredXModifiers[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// FilterRootEvent masks a key event's state with these bits before comparing it to a registration.
// For example, Ctrl with Num Lock on gives ControlMask|Mod2Mask, which masks down to ControlMask.
constexpr unsigned kHotKeyXModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Maps the portable kMod flags to X masks: Alt becomes Mod1 and Win becomes Mod4. Any other bits
// are dropped.
unsigned XModifiers(unsigned modifiers) {
  unsigned x = 0;
  if (modifiers & kModAlt) x |= Mod1Mask;
  if (modifiers & kModControl) x |= ControlMask;
  if (modifiers & kModShift) x |= ShiftMask;
  if (modifiers & kModWin) x |= Mod4Mask;
  return x;
}

// Returns CSS cursor names for gdk_cursor_new_from_name. kArrow, and any value not listed, fall
// back to "default".
const char* CursorName(CursorKind kind) {
  switch (kind) {
    case CursorKind::kHand:
      return "pointer";
    case CursorKind::kSizeWE:
      return "ew-resize";
    case CursorKind::kSizeNS:
      return "ns-resize";
    case CursorKind::kSizeNWSE:
      return "nwse-resize";
    case CursorKind::kSizeNESW:
      return "nesw-resize";
    case CursorKind::kSizeAll:
      return "move";
    case CursorKind::kWait:
      return "wait";
    case CursorKind::kArrow:
      break;
  }
  return "default";
}

// Uses monitor 0 when no primary monitor is set. The result can still be null, and callers then
// keep their zeroed rectangle.
GdkMonitor* PrimaryMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

// Null whenever the installed Backend is not a GtkBackendImpl.
GtkBackendImpl* ActiveBackend() {
  return dynamic_cast<GtkBackendImpl*>(&GetBackend());
}

// State shared by TrackPopupMenu and the menu's signal handlers: the nested loop to quit, and the
// chosen command id, which stays 0 when the menu is dismissed.
struct MenuRun {
  GMainLoop* loop = nullptr;
  int chosen = 0;
};

// Reads the id that TrackPopupMenu stored on the item under "launcher-command".
void OnMenuItem(GtkMenuItem* item, gpointer data) {
  static_cast<MenuRun*>(data)->chosen =
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "launcher-command"));
}

// A stand-in for the event that opens a menu: the pointer, now.
GdkEvent* PointerTrigger() {
  // Builds a right-button release on the root window at GDK_CURRENT_TIME, with the default seat's
  // pointer as its device, so the popup has a device to grab. The root window is referenced
  // because gdk_event_free drops the event's window reference.
  GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
  GdkDisplay* display = gdk_display_get_default();
  event->button.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
  event->button.time = GDK_CURRENT_TIME;
  event->button.button = 3;
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  return event;
}

// Connected to the menu's "deactivate", which fires both when an item is chosen and when the menu
// is dismissed.
void OnMenuDone(GtkMenuShell*, gpointer data) {
  // An item's "activate" follows within the same dispatch; the loop returns
  // after it.
  g_main_loop_quit(static_cast<MenuRun*>(data)->loop);
}

}  // namespace

// ---- installation ----

bool Install(int* argc, char*** argv) {
  // This must come before gtk_init_check, which opens the display.
  gdk_set_allowed_backends("x11");  // hot keys and shapes are X11's
  // On failure nothing is installed, so the previous backend and presenter stay in place.
  if (!gtk_init_check(argc, argv)) return false;
  // The constructor makes HandleEvent GDK's event handler.
  SetBackend(std::make_unique<GtkBackendImpl>());
  SetMessageBoxPresenter(PresentMessageBox);
  return true;
}

// Only a GtkWindowPeer has the container. A dialog with no peer, or with another kind of peer,
// gets null.
GtkFixed* GetNativeChildContainer(CDialog& dialog) {
  auto* peer = dynamic_cast<GtkWindowPeer*>(dialog.peer());
  return peer ? peer->native_container() : nullptr;
}

// Reads the peer's NativeHandle as the GtkWindow. Gives null when the dialog has no peer.
GtkWindow* GetGtkWindow(CDialog& dialog) {
  return dialog.peer() ? static_cast<GtkWindow*>(dialog.peer()->NativeHandle()) : nullptr;
}

// Parents the box on the innermost modal dialog's window, runs it with gtk_dialog_run, and turns
// the response into kIdOk or kIdCancel.
int PresentMessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  GtkBackendImpl* backend = ActiveBackend();
  GtkWindow* parent = backend ? backend->ActiveModalWindow() : nullptr;
  // The low four bits choose the button set. Only kMbOkCancel is recognised; every other value
  // shows a single OK button.
  const bool ok_cancel = (flags & 0xF) == kMbOkCancel;
  const std::string body(text);
  // The "%s" format keeps percent signs in the text from being read as directives.
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL,
                                          ok_cancel ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_NONE, "%s", body.c_str());
  // Takes the floating reference, so the widget object outlives the gtk_widget_destroy call below
  // until `owned` goes out of scope.
  GObjectPtr<GtkWidget> owned = TakeWidget(box);
  const std::string title(caption);
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  // kMbSystemModal only adds keep-above. The box stays modal to its parent window alone.
  if (flags & kMbSystemModal) gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
  GtkWidget* default_button = ok;
  if (ok_cancel) {
    GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
    if (flags & kMbDefaultButton2) default_button = cancel;
  }
  // The default response is the one Enter activates.
  gtk_dialog_set_default_response(GTK_DIALOG(box),
                                  default_button == ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(default_button);
  // Spins a nested loop until a button is pressed, Escape is hit or the window is closed.
  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (response == GTK_RESPONSE_OK) return kIdOk;
  // Any response other than OK (Cancel, Escape, a close by the window manager) counts as Cancel
  // when Cancel was offered, and as OK otherwise. For example, an OK-only box closed from its
  // frame returns kIdOk.
  return ok_cancel ? kIdCancel : kIdOk;
}

// ---- backend ----

GtkBackendImpl::GtkBackendImpl() {
  // This replaces GTK's default handler. Every path through HandleEvent that does not drop an
  // event must end in gtk_main_do_event.
  gdk_event_handler_set(HandleEvent, this, nullptr);
}

// The handler is put back first because it holds `this`. The destructor then releases the X grabs,
// the root filter, the timers and the tray icons.
GtkBackendImpl::~GtkBackendImpl() {
  gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                        nullptr);
  for (const HotKey& key : hot_keys_) GrabHotKey(key, false);
  hot_keys_.clear();
  if (filter_installed_)
    gdk_window_remove_filter(gdk_get_default_root_window(), FilterRootEvent, this);
  // g_source_remove triggers DeleteTask, which frees each tick function.
  for (const auto& [handle, source] : timers_) g_source_remove(source);
  // Clearing here removes the icons while sni_, declared earlier, is still alive.
  tray_.clear();
}

std::unique_ptr<WindowPeer> GtkBackendImpl::CreateWindowPeer(CDialog& dialog) {
  return std::make_unique<GtkWindowPeer>(*this, dialog);
}

// Null for windows that no GtkWindowPeer registered, such as message boxes and menus.
GtkWindowPeer* GtkBackendImpl::PeerOf(GtkWindow* window) const {
  auto it = peers_.find(window);
  return it == peers_.end() ? nullptr : it->second;
}

// Coordinates passed to the dialog are root coordinates minus the dialog's window origin, not the
// child widget's local ones. For example, a root point of (510,320) in a window at (500,300)
// becomes (10,20).
void GtkBackendImpl::HandleEvent(GdkEvent* event, gpointer self) {
  auto* backend = static_cast<GtkBackendImpl*>(self);
  const GdkEventType type = event->type;
  if (type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE || type == GDK_MOTION_NOTIFY) {
    GtkWidget* widget = gtk_get_event_widget(event);
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    GtkWindowPeer* peer = GTK_IS_WINDOW(top) ? backend->PeerOf(GTK_WINDOW(top)) : nullptr;
    // Events on the drawing area itself skip this step; they reach the dialog through the peer's
    // own signal handlers.
    if (peer && widget != peer->area()) {
      gdouble x = 0, y = 0, x_root = 0, y_root = 0;
      gdk_event_get_coords(event, &x, &y);
      gdk_event_get_root_coords(event, &x_root, &y_root);
      GdkModifierType state{};
      gdk_event_get_state(event, &state);
      guint button = 0;
      gdk_event_get_button(event, &button);
      const CRect r = peer->dialog().GetWindowRect();
      MouseInput in = backend->MouseFromEvent(type, x_root - r.left, y_root - r.top, x_root, y_root,
                                              state, button);
      // When the dialog consumes the event, gtk_main_do_event is skipped and the native child
      // never sees it.
      if (peer->dialog().FilterNativeMouse(in)) return;
    }
  }
  gtk_main_do_event(event);
}

// Creates one cursor per kind and keeps it for the backend's lifetime. If the theme lacks the
// name, "default" is tried instead.
GdkCursor* GtkBackendImpl::Cursor(CursorKind kind) {
  auto it = cursors_.find(kind);
  if (it != cursors_.end()) return it->second.get();
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_display_get_default(), CursorName(kind));
  if (!cursor) cursor = gdk_cursor_new_from_name(gdk_display_get_default(), "default");
  // reset takes over the new reference. A null result is cached too and returned on later calls.
  cursors_[kind].reset(cursor);
  return cursor;
}

GtkWindow* GtkBackendImpl::ActiveModalWindow() const {
  // Searches from the newest run outward. A run whose dialog no longer has a peer is skipped in
  // favour of the next outer one.
  for (auto it = modal_runs_.rbegin(); it != modal_runs_.rend(); ++it) {
    if (it->dialog->peer()) return static_cast<GtkWindow*>(it->dialog->peer()->NativeHandle());
  }
  return nullptr;
}

// Drops the dialog's hot-key grabs and its tray icons. Tasks already posted for this dialog then
// find nothing registered and do nothing.
void GtkBackendImpl::ForgetDialog(CDialog& dialog) {
  for (auto it = hot_keys_.begin(); it != hot_keys_.end();) {
    if (it->owner == &dialog) {
      GrabHotKey(*it, false);
      it = hot_keys_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = tray_.begin(); it != tray_.end();) {
    // std::map::erase returns the next iterator, so the loop never steps from an erased element.
    it = it->first.first == &dialog ? tray_.erase(it) : std::next(it);
  }
}

// Pushes a frame onto modal_runs_ and reruns the loop until the dialog reports that it is done. A
// quit that ends the loop early only leads to another check of that condition.
bool GtkBackendImpl::RunModalLoop(CDialog& dialog) {
  MainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  modal_runs_.push_back({&dialog, loop.get()});
  while (!dialog.IsModalLoopDone()) g_main_loop_run(loop.get());
  // Removes the frame by matching its loop pointer, not by popping the last element.
  std::erase_if(modal_runs_, [&](const ModalRun& run) { return run.loop == loop.get(); });
  // Always reports success.
  return true;
}

// Quits the loop of every finished run, outer ones included. An outer g_main_loop_run returns only
// after the inner runs nested above it on the stack have returned.
void GtkBackendImpl::WakeModalLoop() {
  for (const ModalRun& run : modal_runs_) {
    if (run.dialog->IsModalLoopDone()) g_main_loop_quit(run.loop);
  }
}

uint64_t GtkBackendImpl::StartTimer(unsigned period_ms, std::function<void()> tick) {
  // Handles start at 1 and only grow, so 0 never names a timer.
  const uint64_t handle = next_timer_++;
  // Stores the GLib source id. Removing that source frees the tick through DeleteTask.
  timers_[handle] = AddRepeatingTimeout(period_ms, std::move(tick));
  return handle;
}

// Handles that are unknown or already stopped are ignored.
void GtkBackendImpl::StopTimer(uint64_t handle) {
  auto it = timers_.find(handle);
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

void GtkBackendImpl::Post(std::function<void()> task) {
  PostToUiThread(std::move(task));
}

uint32_t GtkBackendImpl::TickCount() {
  return static_cast<uint32_t>(g_get_monotonic_time() / 1000);
}

// The pointer position in root-window coordinates, from the default seat.
CPoint GtkBackendImpl::CursorPos() {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}

// The size of the primary monitor only. It is 0 by 0 when no monitor is found.
CSize GtkBackendImpl::ScreenSize() {
  GdkRectangle r{};
  if (GdkMonitor* m = PrimaryMonitor()) gdk_monitor_get_geometry(m, &r);
  return {r.width, r.height};
}

// The primary monitor's work area, which leaves out areas reserved by panels. It is an empty
// rectangle at the origin when no monitor is found.
CRect GtkBackendImpl::WorkArea() {
  GdkRectangle r{};
  if (GdkMonitor* m = PrimaryMonitor()) gdk_monitor_get_workarea(m, &r);
  return CRect::FromXYWH(r.x, r.y, r.width, r.height);
}

// Builds a GtkMenu from the items, pops it up at the screen point and runs a nested loop until the
// menu is deactivated. Returns the chosen id, or 0 when the menu was dismissed.
int GtkBackendImpl::TrackPopupMenu(const CMenu& menu, CPoint screen, CDialog* owner) {
  GObjectPtr<GtkWidget> widget = TakeWidget(gtk_menu_new());
  GtkMenu* gmenu = GTK_MENU(widget.get());
  MainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  MenuRun run{loop.get(), 0};
  for (const MenuItem& item : menu.items()) {
    GtkWidget* entry = nullptr;
    if (item.separator) {
      entry = gtk_separator_menu_item_new();
    } else if (item.checked) {
      entry = gtk_check_menu_item_new_with_label(item.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), TRUE);
    } else {
      entry = gtk_menu_item_new_with_label(item.text.c_str());
    }
    if (!item.separator) {
      // The id travels as a pointer; GINT_TO_POINTER and GPOINTER_TO_INT round-trip an int.
      g_object_set_data(G_OBJECT(entry), "launcher-command", GINT_TO_POINTER(item.id));
      g_signal_connect(entry, "activate", G_CALLBACK(OnMenuItem), &run);
      // An insensitive item cannot be activated, so its id is never reported.
      gtk_widget_set_sensitive(entry, item.enabled);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(gmenu), entry);
  }
  gtk_widget_show_all(widget.get());
  g_signal_connect(gmenu, "deactivate", G_CALLBACK(OnMenuDone), &run);

  // Wholly on screen: flipped, slid or shortened to fit the work area of
  // the monitor at the point (the tray sits at a screen edge).
  g_object_set(gmenu, "anchor-hints", GDK_ANCHOR_FLIP | GDK_ANCHOR_SLIDE | GDK_ANCHOR_RESIZE,
               nullptr);
  GtkWindow* owner_window = owner ? GetGtkWindow(*owner) : nullptr;
  GdkWindow* anchor = gdk_get_default_root_window();
  GdkRectangle at{screen.x, screen.y, 1, 1};
  // When the owner is mapped and not minimised, the menu anchors on the owner's window with
  // coordinates relative to it. For example, the screen point (800,600) with the owner at
  // (700,500) becomes (100,100). Otherwise the root window is used with the screen coordinates as
  // they are.
  if (owner_window && gtk_widget_get_mapped(GTK_WIDGET(owner_window)) && !owner->IsIconic()) {
    anchor = gtk_widget_get_window(GTK_WIDGET(owner_window));
    const CRect r = owner->GetWindowRect();
    at.x -= r.left;
    at.y -= r.top;
  }
  // The click that asked for the menu, when there is one, lets GTK grab
  // the pointer from it; a tray host's call over the bus brings none.
  GdkEvent* trigger = gtk_get_current_event();
  // gtk_get_current_event returns a copy, so both paths leave an event that this function must
  // free.
  if (!trigger) trigger = PointerTrigger();
  gtk_menu_popup_at_rect(gmenu, anchor, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  // The popup call has already used the event, so the copy is freed here.
  gdk_event_free(trigger);
  // If the menu did not become visible, no "deactivate" would arrive, so the loop is entered only
  // when it did.
  if (gtk_widget_get_visible(widget.get())) g_main_loop_run(loop.get());

  // `run` dies with this call: no signal may reach it afterwards.
  GList* children = gtk_container_get_children(GTK_CONTAINER(gmenu));
  for (GList* l = children; l; l = l->next) g_signal_handlers_disconnect_by_data(l->data, &run);
  g_list_free(children);
  g_signal_handlers_disconnect_by_data(gmenu, &run);
  // The GtkMenu is destroyed here. `widget` drops the last reference on return, after run.chosen
  // has been read.
  gtk_widget_destroy(widget.get());
  return run.chosen;
}

// If Connect returns null, for example without a session bus, it is tried again on the next call.
SniTray* GtkBackendImpl::Sni() {
  // A bus that went away is left for a new one once no icon uses it.
  if (sni_ && sni_->IsClosed() && sni_->IconCount() == 0) sni_.reset();
  if (!sni_) sni_ = SniTray::Connect();
  return sni_.get();
}

// A null owner fails. An icon that already exists for the same owner and id counts as success and
// is left unchanged. Otherwise StatusNotifierItem is tried first, then XEmbed.
bool GtkBackendImpl::AddTrayIcon(const TrayIconData& data) {
  if (!data.owner) return false;
  const auto key = std::make_pair(data.owner, data.id);
  if (tray_.count(key)) return true;
  // An empty icon name falls back to the application's icon.
  const std::string icon_name = data.icon_name.empty() ? kApplicationIconName : data.icon_name;
  const std::string tip = TrimTrayTip(data.tip);
  // The sink captures the key, not the icon, so it can look the icon up again after a removal.
  TrayMessageSink sink = [this, key](unsigned message) {
    // Delivered from the loop, not from inside the icon's own callback,
    // since the handler may remove the icon.
    Post([this, key, message] {
      // The icon may have been removed between the post and the run, for example by ForgetDialog;
      // the message is then dropped.
      if (tray_.count(key) == 0) return;
      key.first->DispatchTray(key.second, message);
    });
  };
  // The panels that speak StatusNotifierItem show it; where only an XEmbed
  // tray runs, a status icon docks there; with neither nothing would show.
  std::unique_ptr<TrayIconPeer> peer;
  // A bus with no host available falls through to the XEmbed path.
  if (SniTray* sni = Sni(); sni && sni->HostAvailable()) peer = sni->AddIcon(icon_name, tip, sink);
  if (!peer && XEmbedTrayManagerRunning()) peer = NewStatusIconPeer(icon_name, tip, sink);
  if (!peer) return false;
  // The data is kept so that ModifyTrayIcon can replace it.
  tray_[key] = std::make_unique<TrayIcon>(TrayIcon{data, std::move(peer)});
  return true;
}

// Only the tip reaches the peer; the other fields are just stored. An unknown icon returns false.
bool GtkBackendImpl::ModifyTrayIcon(const TrayIconData& data) {
  auto it = tray_.find({data.owner, data.id});
  if (it == tray_.end()) return false;
  it->second->data = data;
  it->second->peer->SetTip(TrimTrayTip(data.tip));
  return true;
}

// Erasing destroys the TrayIcon together with its peer. A missing key is a no-op, and the result
// is always true.
bool GtkBackendImpl::RemoveTrayIcon(CDialog* owner, unsigned id) {
  tray_.erase({owner, id});
  return true;
}

// Grabs or releases the chord four times, once for each combination of Lock and Num Lock (Mod2).
// For example, Ctrl+F1 covers Ctrl, Ctrl+Lock, Ctrl+Mod2 and Ctrl+Lock+Mod2. The asynchronous
// modes keep the keyboard from freezing during the grab.
void GtkBackendImpl::GrabHotKey(const HotKey& key, bool grab) {
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const Window root = GDK_ROOT_WINDOW();
  for (unsigned extra : kIgnoredXModifiers) {
    if (grab) {
      XGrabKey(xdisplay, key.keycode, key.x_modifiers | extra, root, False, GrabModeAsync,
               GrabModeAsync);
    } else {
      XUngrabKey(xdisplay, key.keycode, key.x_modifiers | extra, root);
    }
  }
}

// Fails on a non-X11 display, for a vk with no keysym or keycode, for an id this owner already
// uses, for a keycode and modifier chord already taken, and when the X grab errors.
bool GtkBackendImpl::RegisterHotKey(CDialog& owner, int id, unsigned modifiers, unsigned vk) {
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  const uint32_t keysym = KeysymFromVirtualKey(vk);
  const int keycode = keysym ? XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(display), keysym) : 0;
  if (keycode == 0) return false;
  HotKey key{&owner, id, modifiers, keycode, XModifiers(modifiers)};
  for (const HotKey& other : hot_keys_) {
    if ((other.owner == &owner && other.id == id) ||
        (other.keycode == keycode && other.x_modifiers == key.x_modifiers))
      return false;
  }
  // The filter is installed once and stays until the destructor, even after every key is
  // unregistered.
  if (!filter_installed_) {
    gdk_window_add_filter(gdk_get_default_root_window(), FilterRootEvent, this);
    filter_installed_ = true;
  }
  // Another client holding the same grab answers with an X error.
  gdk_x11_display_error_trap_push(display);
  GrabHotKey(key, true);
  // Sends the grab requests so their errors are collected before the trap is popped.
  gdk_display_flush(display);
  // A nonzero value is an X error code. Some of the four grabs may have succeeded, so all four are
  // released under a trap that ignores errors.
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    gdk_x11_display_error_trap_push(display);
    GrabHotKey(key, false);
    gdk_x11_display_error_trap_pop_ignored(display);
    return false;
  }
  hot_keys_.push_back(key);
  return true;
}

bool GtkBackendImpl::UnregisterHotKey(CDialog& owner, int id) {
  auto it = std::find_if(hot_keys_.begin(), hot_keys_.end(),
                         [&](const HotKey& k) { return k.owner == &owner && k.id == id; });
  if (it == hot_keys_.end()) return false;
  GrabHotKey(*it, false);
  hot_keys_.erase(it);
  return true;
}

// Reads raw X events on the root window. A KeyPress that matches a registered chord is consumed
// and handed on through Post; every other event continues into GDK.
GdkFilterReturn GtkBackendImpl::FilterRootEvent(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* backend = static_cast<GtkBackendImpl*>(self);
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
  // Masking drops Lock, Num Lock and any other bits, so the result compares directly with what
  // XModifiers produced.
  const unsigned state = event->xkey.state & kHotKeyXModifiers;
  for (const HotKey& key : backend->hot_keys_) {
    if (key.keycode != static_cast<int>(event->xkey.keycode) || key.x_modifiers != state) continue;
    CDialog* owner = key.owner;
    const int id = key.id;
    // The task captures the owner and id, not a reference into hot_keys_, because the vector can
    // change before the task runs. It dispatches only if the registration still exists.
    backend->Post([backend, owner, id] {
      const bool still =
          std::any_of(backend->hot_keys_.begin(), backend->hot_keys_.end(),
                      [&](const HotKey& k) { return k.owner == owner && k.id == id; });
      if (still) owner->DispatchHotKey(id);
    });
    // Stops at the first match; registration already refuses duplicate chords.
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

// Turns an absolute path without a scheme into a file URI and opens it with GIO's default handler.
// If that fails, the address as given is passed to xdg-open.
bool GtkBackendImpl::OpenAddress(std::string_view address) {
  std::string uri(address);
  if (!g_uri_parse_scheme(uri.c_str()) && !uri.empty() && uri[0] == '/') {
    gchar* file_uri = g_filename_to_uri(uri.c_str(), nullptr, nullptr);
    if (file_uri) {
      uri = file_uri;
      g_free(file_uri);
    }
  }
  // The handler (a browser, perhaps on the same web engine) gets the
  // environment without what this program set for the web engine.
  GObjectPtr<GAppLaunchContext> context(
      G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gdk_display_get_default())));
  for (const std::string& name : EngineVariableNames())
    g_app_launch_context_unsetenv(context.get(), name.c_str());
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw_error)) return true;
  // ErrorPtr frees the launch error; its message is not used.
  ErrorPtr error(raw_error);
  // No handler registered with GIO: the desktop's own opener.
  return SpawnDetached("xdg-open", {std::string(address)});
}

// Passes the path and arguments straight to SpawnDetached.
bool GtkBackendImpl::StartProcess(const std::string& path, const std::vector<std::string>& args) {
  return SpawnDetached(path, args);
}

}  // namespace platform::gtk
