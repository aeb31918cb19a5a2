#pragma once
// CDialog: a top-level window whose behaviour is written as handler member
// operations, run modally (DoModal) or modelessly (Create).
//
// Life cycle: DoModal() creates the window (hidden), calls OnInitDialog(),
// shows it (through OnWindowPosChanging, which may veto the show), runs a
// nested loop until EndDialog(result), then destroys the window (OnDestroy)
// and returns the result. EndDialog during OnInitDialog ends the run without
// showing. A modal run whose loop cannot run returns -1.
//
// Input: every mouse and key message first goes to PreTranslateMessage()
// (true = consumed). Its default is IsDialogMessage(): Enter sends command 1
// (OnOK), Escape command 2 (OnCancel). Then the message goes to the control
// holding the capture, else for mouse messages to the topmost visible,
// enabled control under the pointer, for keys to the focused control, else
// to the dialog's own handler. Before that, a button press or pointer move
// is hit-tested (OnNcHitTest, screen point): outside kHtClient it becomes a
// non-client message; a left press there goes to OnNcLButtonDown, whose
// default starts the matching move or resize drag. Every pointer move asks
// OnSetCursor.
//
// Painting: OnEraseBkgnd (default: the background colour), OnPaint, then
// each visible control's OnEraseBkgnd and OnPaint, clipped and translated to
// its rectangle. Invalidations of controls made while the dialog paints are
// dropped (the controls are painted after it anyway); those made while a
// control paints itself repaint once more afterwards.
//
// Window kinds (GetLayerKind): opaque (default); colour-keyed
// (SetLayeredColorKey: pixels of the key colour are invisible and
// click-through); per-pixel alpha (UpdateLayeredWindow: the window shows the
// given premultiplied ARGB32 surface, alpha-0 pixels are click-through;
// OnPaint is not used). All windows are undecorated: client area = window.
//
// Thread: user-interface thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/bitmap.h"
#include "platform/menu.h"
#include "platform/messages.h"
#include "platform/wnd.h"

namespace platform {

// Mouse input as a backend reports it, before double-click detection.
struct MouseInput {
  enum Kind { kPress, kRelease, kMotion } kind = kMotion;
  int button = 0;      // 1 left, 2 middle, 3 right (presses and releases)
  CPoint point;        // dialog client coordinates
  CPoint screen;       // screen coordinates
  unsigned flags = 0;  // kMk... held before this event
  uint32_t time = 0;   // GetTickCount() of the event
  // Presses: 0 lets the dialog tell double clicks by time and distance;
  // 1 or 2 say it (backends that know, scripted input).
  int click_count = 0;
};

// Key input as a backend reports it.
struct KeyInput {
  bool down = true;
  unsigned vk = 0;  // platform/keys.h
  bool repeat = false;
  bool alt = false;
  bool shift = false;
  bool control = false;
  uint32_t time = 0;
};

enum class LayerKind { kOpaque, kColorKey, kPerPixelAlpha };

inline constexpr Color kDefaultFaceColor = RGB(240, 240, 240);

class CDialog : public CWnd {
 public:
  // `owner` (may be null): the window this one belongs to (kept above it).
  explicit CDialog(CDialog* owner = nullptr);
  ~CDialog() override;

  // ---- life cycle ----
  int DoModal();
  // Modeless: creates the window, runs OnInitDialog, shows it when
  // `show`. False when it already exists.
  bool Create(bool show = true);
  // Ends a modal run with `result` (DoModal returns it); a modeless dialog
  // is destroyed.
  void EndDialog(int result);
  void DestroyWindow() override;
  bool IsWindow() const override { return peer_ != nullptr; }
  bool IsDialog() const override { return true; }
  bool IsModal() const { return in_modal_; }
  // For backends: the modal loop of this dialog is to return.
  bool IsModalLoopDone() const { return ended_ || !peer_; }
  CDialog* GetOwner() const { return owner_; }

  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(kIdOkCommand); }
  virtual void OnCancel() { EndDialog(kIdCancelCommand); }
  // A request to close the window (window manager, SendCloseRequest):
  // default sends command 2 (Cancel).
  virtual void OnClose() { OnCommand(kIdCancelCommand); }
  // Commands: clicks of controls (their id), menu choices (the item's id),
  // 1 and 2 for OK and Cancel. Default: 1 → OnOK, 2 → OnCancel. Returns
  // whether the command was handled.
  virtual bool OnCommand(int id);
  virtual void OnDestroy() {}

  virtual bool PreTranslateMessage(Message& msg) { return IsDialogMessage(msg); }
  // The dialog keys: Enter → command 1, Escape → command 2 (key-downs only).
  bool IsDialogMessage(const Message& msg);

  // ---- window messages ----
  virtual int OnNcHitTest(CPoint /*screen*/) { return kHtClient; }
  // Default: caption → move drag, a border zone → resize drag of that edge.
  virtual void OnNcLButtonDown(int hit, CPoint screen);
  virtual void OnNcLButtonDblClk(int /*hit*/, CPoint /*screen*/) {}
  // `wnd` is the control under the pointer or this dialog. Default: the
  // control's cursor, or the cursor of the hit zone. Returns true.
  virtual bool OnSetCursor(CWnd* wnd, int hit);
  virtual void OnSize(unsigned /*type*/, int /*cx*/, int /*cy*/) {}
  // Client origin in screen coordinates.
  virtual void OnMove(int /*x*/, int /*y*/) {}
  // An interactive resize proposes `rect` (screen); the handler may change
  // it. (On X the window manager has already applied it: a changed rect is
  // applied right after.)
  virtual void OnSizing(ResizeEdge /*edge*/, CRect& /*rect*/) {}
  virtual void OnGetMinMaxInfo(MinMaxInfo& /*info*/) {}
  virtual void OnShowWindow(bool /*show*/) {}
  virtual void OnWindowPosChanging(WindowPosChange& /*change*/) {}
  virtual void OnActivate(bool /*active*/) {}
  // kScClose → OnClose, kScMinimize → minimise, kScRestore → restore. The
  // backend reports a restore by the user after the fact.
  virtual void OnSysCommand(unsigned command);
  // Tray icon callback (mouse message kWm...); see AddTrayIcon.
  virtual int OnTrayNotify(unsigned /*icon_id*/, unsigned /*mouse_message*/) { return 0; }
  virtual void OnHotKey(int /*id*/) {}
  bool OnEraseBkgnd(CDC& dc) override;

  // ---- window operations ----
  void SetWindowText(std::string_view text) override;
  bool ShowWindow(int command) override;
  bool IsIconic() const { return iconic_; }
  void MoveWindow(const CRect& rect, bool repaint = true) override;
  using CWnd::MoveWindow;
  CRect GetWindowRect() const override { return rect_; }
  // Centres the window in the work area (keeps its size).
  void CenterWindow();
  WindowPlacement GetWindowPlacement() const;
  // Moves to the normal rectangle and applies the show command.
  void SetWindowPlacement(const WindowPlacement& placement);
  void Invalidate(bool erase = true) override;
  void InvalidateRect(const CRect& client_rect);
  void UpdateWindow() override;
  void SetBackgroundColor(Color color) { background_ = color; }
  Color GetBackgroundColor() const { return background_; }
  void SetShowInTaskbar(bool show);
  void SetKeepAbove(bool above);
  void SetForegroundWindow();
  bool IsActive() const { return active_; }

  void BeginMoveDrag();
  void BeginResizeDrag(ResizeEdge edge);
  void SetCursor(CursorKind cursor);
  CursorKind GetCursor() const { return cursor_; }
  // Taskbar attention (urgency hint) on or off.
  void FlashWindow(bool on);
  bool IsFlashing() const { return urgent_; }

  // Per-pixel alpha: the window shows a copy of `surface` (premultiplied
  // ARGB32) at its current position and takes its size.
  void UpdateLayeredWindow(const CBitmap& surface);
  // Colour key: pixels painted in `key` are invisible and click-through.
  void SetLayeredColorKey(Color key);
  // Back to an ordinary opaque window.
  void ClearLayered();
  LayerKind GetLayerKind() const { return layer_; }
  Color GetColorKey() const { return color_key_; }
  const CBitmap& GetLayeredSurface() const { return layered_surface_; }

  // Shows a pop-up menu at a screen point; returns the chosen id (0: none)
  // and, when `send_command`, delivers it to OnCommand after the menu closed.
  int TrackPopupMenu(const CMenu& menu, CPoint screen, bool send_command = true);

  // Global hot key (delivered to OnHotKey(id) while the window exists).
  bool RegisterHotKey(int id, unsigned modifiers, unsigned vk);
  bool UnregisterHotKey(int id);

  // Delivers a command (a control's click) to OnCommand now.
  void SendCommand(int id) { OnCommand(id); }
  // A close request, handled before returning (OnSysCommand(kScClose)).
  void SendCloseRequest();
  // A close request handled later on the user-interface thread.
  void PostCloseRequest();

  // The first control with the id, or null.
  CWnd* GetDlgItem(int id) const;
  // The topmost visible, enabled control at a client point, or null.
  CWnd* ChildFromPoint(CPoint client) const;
  // The control or dialog at a screen point, or null when outside.
  CWnd* WindowFromPoint(CPoint screen) const;
  CWnd* GetCaptureWnd() const { return capture_; }
  CWnd* GetFocusWnd() const { return focus_; }
  const std::vector<CWnd*>& GetChildren() const { return children_; }

  // Paints the window's content into a new ARGB32 bitmap of its size: what
  // the window shows, colour key applied (key pixels transparent). Backends
  // use it for layered windows; tests use it to check pixels.
  CBitmap RenderToBitmap();
  // The area that takes input for the rendered content (null: all of it).
  std::optional<std::vector<CRect>> InputArea(const CBitmap& rendered) const;
  // The text of the control at a client point, and its rectangle.
  std::string ToolTipAt(CPoint client, CRect* area) const;

  WindowPeer* peer() const { return peer_.get(); }

  // ---- for backends: input and window-system events ----
  void DispatchMouse(const MouseInput& input);
  // Returns true when PreTranslateMessage consumed the key (a native child
  // widget with the focus must then not get it either).
  bool DispatchKey(const KeyInput& input);
  // Pointer input aimed at a native child widget (hosted movie or page):
  // only PreTranslateMessage sees it (Message::target is null); true when
  // it consumed it, so the backend drops the event.
  bool FilterNativeMouse(const MouseInput& input);
  // The pointer left the window.
  void DispatchPointerLeft();
  void DispatchPaint(CDC& dc);
  // The window system moved or sized the window. `drag_edge`: the edge of
  // an interactive resize in progress.
  void DispatchConfigure(const CRect& rect, std::optional<ResizeEdge> drag_edge = std::nullopt);
  void DispatchCloseRequest() { OnSysCommand(kScClose); }
  void DispatchIconic(bool iconic);
  void DispatchActivate(bool active);
  void DispatchTimer(CWnd* target, unsigned id);
  int DispatchTray(unsigned icon_id, unsigned mouse_message) {
    return OnTrayNotify(icon_id, mouse_message);
  }
  void DispatchHotKey(int id) { OnHotKey(id); }
  // Minimum size from OnGetMinMaxInfo.
  CSize QueryMinimumSize();

 private:
  friend class CWnd;

  bool CreatePeer();
  void AddChild(CWnd* child);
  void RemoveChild(CWnd* child);
  bool SetTimerFor(CWnd* target, unsigned id, unsigned period_ms);
  bool KillTimerFor(CWnd* target, unsigned id);
  void KillTimersOf(CWnd* target);
  void InvalidateChild(CWnd* child);
  void SetCaptureTo(CWnd* wnd);
  void SetFocusTo(CWnd* wnd);
  void Deliver(const Message& msg);
  // The message kind of pointer input (double clicks told); 0 to ignore.
  unsigned MouseMessageOf(const MouseInput& input);
  void UpdateHover(CWnd* now_under);
  void ApplyGeometry(const CRect& rect, bool notify);

  CDialog* owner_ = nullptr;
  std::unique_ptr<WindowPeer> peer_;
  std::vector<CWnd*> children_;
  std::map<std::pair<CWnd*, unsigned>, uint64_t> timers_;
  CWnd* capture_ = nullptr;
  CWnd* focus_ = nullptr;
  CWnd* hover_ = nullptr;
  bool in_modal_ = false;
  bool ended_ = false;
  int result_ = 0;
  bool iconic_ = false;
  bool active_ = false;
  bool urgent_ = false;
  bool painting_ = false;
  CWnd* painting_child_ = nullptr;
  bool repaint_after_ = false;
  Color background_ = kDefaultFaceColor;
  CursorKind cursor_ = CursorKind::kArrow;
  LayerKind layer_ = LayerKind::kOpaque;
  Color color_key_ = 0;
  CBitmap layered_surface_;
  DoubleClickDetector double_click_;
  unsigned held_buttons_ = 0;
  // Alive marker for tasks posted to the UI thread (PostCloseRequest).
  std::shared_ptr<CDialog*> self_;
};

}  // namespace platform
