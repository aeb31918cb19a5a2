/*
 * Runs a top-level dialog window over a backend peer. The peer is created by DoModal or Create and
 * dropped by DestroyWindow. Child windows are kept in a list the dialog does not delete: later
 * entries paint on top and are hit-tested first. Backend input enters through DispatchMouse and
 * DispatchKey, which build a Message aimed at the capture, the child under the pointer, the focus
 * or the dialog. PreTranslateMessage may consume the Message; otherwise Deliver calls the target's
 * handler. Invalidations made during painting collapse into at most one follow-up repaint.
 */
#include "platform/dialog.h"

#include <algorithm>

#include "platform/keys.h"
#include "platform/shape.h"
#include "platform/shell.h"

namespace platform {

// Shared with shell.cc: the modifier keys as last seen in input.
void NoteModifierKeys(bool shift, bool control, bool alt);

namespace {

// Timer periods below 10 ms are raised to 10.
constexpr unsigned kMinTimerPeriodMs = 10;

bool IsMouseMessage(unsigned m) {
  // The range check needs the client mouse messages from kWmMouseMove to kWmRButtonDblClk to be
  // contiguous; the non-client ones are listed one by one.
  return (m >= kWmMouseMove && m <= kWmRButtonDblClk) || m == kWmNcMouseMove ||
         m == kWmNcLButtonDown || m == kWmNcLButtonDblClk;
}

}  // namespace

// `self_` dies with the object, so weak copies of it (see PostCloseRequest) can tell whether the
// dialog still exists.
CDialog::CDialog(CDialog* owner) : owner_(owner), self_(std::make_shared<CDialog*>(this)) {
  rect_ = CRect(0, 0, 300, 200);
}

CDialog::~CDialog() {
  // A derived dialog's OnDestroy can no longer run here: DoModal and
  // EndDialog destroy the window while the whole object still exists.
  DestroyWindow();
  // Children are only detached, not deleted.
  for (CWnd* child : children_) child->parent_ = nullptr;
  children_.clear();
}

// ---- life cycle ----

bool CDialog::CreatePeer() {
  // A second call while a peer exists fails, so DoModal and Create cannot nest on one object.
  if (peer_) return false;
  peer_ = GetBackend().CreateWindowPeer(*this);
  if (!peer_) return false;
  // The state is reset so the same object can be shown again after an earlier DestroyWindow.
  ended_ = false;
  result_ = 0;
  iconic_ = false;
  visible_ = false;
  peer_->SetTitle(text_);
  peer_->SetGeometry(rect_);
  // A non-opaque layer chosen before creation is passed on to the new peer.
  if (layer_ != LayerKind::kOpaque) peer_->LayerChanged();
  return true;
}

int CDialog::DoModal() {
  if (!CreatePeer()) return -1;
  in_modal_ = true;
  // OnInitDialog may call EndDialog or DestroyWindow; the `ended_` and `peer_` checks after it
  // cover both cases.
  OnInitDialog();
  if (peer_) peer_->SetMinimumSize(QueryMinimumSize());
  if (!ended_ && peer_) ShowWindow(kSwShow);
  bool ran = true;
  if (!IsModalLoopDone()) ran = GetBackend().RunModalLoop(*this);
  in_modal_ = false;
  // The result is -1 unless EndDialog set `ended_`; destroying the window inside the loop without
  // EndDialog also yields -1.
  const int result = ran && ended_ ? result_ : -1;
  // The window is destroyed only after the loop, so handlers that run inside the loop still have a
  // peer.
  DestroyWindow();
  return result;
}

bool CDialog::Create(bool show) {
  if (!CreatePeer()) return false;
  OnInitDialog();
  if (peer_) peer_->SetMinimumSize(QueryMinimumSize());
  if (show && peer_ && !ended_) ShowWindow(kSwShow);
  return peer_ != nullptr;
}

void CDialog::EndDialog(int result) {
  if (in_modal_) {
    // Inside a modal loop, this only records the result and wakes the loop; DoModal destroys the
    // window afterwards.
    ended_ = true;
    result_ = result;
    GetBackend().WakeModalLoop();
    return;
  }
  result_ = result;
  DestroyWindow();
}

void CDialog::DestroyWindow() {
  if (!peer_) return;
  // OnDestroy runs while the peer, timers and children still exist.
  OnDestroy();
  for (const auto& [key, handle] : timers_) GetBackend().StopTimer(handle);
  timers_.clear();
  GetBackend().ForgetDialog(*this);
  // Capture, focus and hover are dropped without OnKillFocus or OnCaptureChanged being sent.
  capture_ = focus_ = hover_ = nullptr;
  for (CWnd* child : children_) child->parent_ = nullptr;
  children_.clear();
  visible_ = false;
  active_ = false;
  peer_.reset();
  // This lets a modal loop return once its window is gone.
  if (in_modal_) GetBackend().WakeModalLoop();
}

bool CDialog::OnCommand(int id) {
  if (id == kIdOkCommand) {
    OnOK();
    return true;
  }
  if (id == kIdCancelCommand) {
    OnCancel();
    return true;
  }
  return false;
}

bool CDialog::IsDialogMessage(const Message& msg) {
  if (msg.message != kWmKeyDown) return false;
  // Only key-down Return and Escape are taken; they become the OK and Cancel commands, and true
  // marks the message as consumed.
  if (msg.key == kVkReturn) {
    OnCommand(kIdOkCommand);
    return true;
  }
  if (msg.key == kVkEscape) {
    OnCommand(kIdCancelCommand);
    return true;
  }
  return false;
}

// ---- default handlers ----

void CDialog::OnNcLButtonDown(int hit, CPoint /*screen*/) {
  // A hit zone that is neither a move nor a resize zone starts no drag.
  const DragKind drag = DragForHitZone(hit);
  if (drag.kind == DragKind::kMove) BeginMoveDrag();
  if (drag.kind == DragKind::kResize) BeginResizeDrag(drag.edge);
}

bool CDialog::OnSetCursor(CWnd* wnd, int hit) {
  // Over a child's client area, the child picks the cursor; elsewhere the hit zone picks it. The
  // message always counts as handled.
  if (wnd && wnd != this && hit == kHtClient) {
    SetCursor(wnd->GetCursorKind());
  } else {
    SetCursor(CursorForHitZone(hit));
  }
  return true;
}

void CDialog::OnSysCommand(unsigned command) {
  switch (command) {
    case kScClose:
      OnClose();
      break;
    case kScMinimize:
      ShowWindow(kSwMinimize);
      break;
    case kScRestore:
      ShowWindow(kSwRestore);
      break;
    default:
      break;
  }
}

bool CDialog::OnEraseBkgnd(CDC& dc) {
  dc.FillSolidRect(GetClientRect(), background_);
  return true;
}

// ---- window operations ----

void CDialog::SetWindowText(std::string_view text) {
  text_ = text;
  if (peer_) peer_->SetTitle(text_);
}

bool CDialog::ShowWindow(int command) {
  const bool was = visible_;
  // The return value is the visibility before the call; without a peer nothing changes.
  if (!peer_) return was;
  if (command == kSwHide) {
    if (!visible_) return was;
    WindowPosChange change{rect_, false, false, false, true};
    OnWindowPosChanging(change);
    // OnWindowPosChanging can veto by clearing `change.hide`. `visible_` is checked again because
    // the handler may already have hidden the window.
    if (!change.hide || !visible_) return was;
    visible_ = false;
    OnShowWindow(false);
    if (peer_) peer_->Show(kSwHide);
    // Clearing hover gives the hovered child its OnMouseLeave.
    UpdateHover(nullptr);
    return was;
  }
  if (!visible_) {
    WindowPosChange change{rect_, false, false, true, false};
    OnWindowPosChanging(change);
    if (!change.show || !peer_ || visible_) return was;
    visible_ = true;
    OnShowWindow(true);
    // OnShowWindow may have destroyed the window.
    if (!peer_) return was;
  }
  // A hidden window is shown first and then minimized; minimizing an already iconic window does
  // nothing more.
  if (command == kSwMinimize || command == kSwShowMinimized) {
    if (!iconic_) {
      iconic_ = true;
      peer_->Show(kSwMinimize);
      OnSize(kSizeMinimized, 0, 0);
    }
    return was;
  }
  // Any other show command on an iconic window becomes a restore and reports kSizeRestored with
  // the kept size.
  const bool was_iconic = std::exchange(iconic_, false);
  peer_->Show(was_iconic ? kSwRestore : command);
  if (was_iconic) OnSize(kSizeRestored, rect_.Width(), rect_.Height());
  return was;
}

void CDialog::ApplyGeometry(const CRect& rect, bool notify) {
  const CRect old = rect_;
  rect_ = rect;
  // `rect_` follows even without a peer, but OnMove and OnSize fire only with a peer and `notify`.
  if (!peer_ || !notify) return;
  if (old.TopLeft() != rect.TopLeft()) OnMove(rect.left, rect.top);
  if (old.Size() != rect.Size()) OnSize(kSizeRestored, rect.Width(), rect.Height());
}

void CDialog::MoveWindow(const CRect& rect, bool repaint) {
  // The handler may clear `move` or `size` or edit the rect; with `size` cleared, only the
  // position changes and the current width and height stay.
  WindowPosChange change{rect, true, true, false, false};
  if (peer_) OnWindowPosChanging(change);
  CRect target = rect_;
  if (change.move) target.MoveToXY(change.rect.left, change.rect.top);
  if (change.size) {
    target.right = target.left + change.rect.Width();
    target.bottom = target.top + change.rect.Height();
  }
  // An unchanged result makes no peer call and sends no notifications.
  if (target == rect_) return;
  if (peer_) peer_->SetGeometry(target);
  ApplyGeometry(target, true);
  if (repaint) Invalidate();
}

void CDialog::CenterWindow() {
  const CRect work = GetWorkArea();
  // Integer centring: a work area 1920 wide and a window 300 wide give x = left + 810.
  const int x = work.left + (work.Width() - rect_.Width()) / 2;
  const int y = work.top + (work.Height() - rect_.Height()) / 2;
  MoveWindow(CRect::FromXYWH(x, y, rect_.Width(), rect_.Height()));
}

WindowPlacement CDialog::GetWindowPlacement() const {
  // Minimized is reported ahead of visible or hidden.
  return {iconic_ ? kSwShowMinimized : (visible_ ? kSwShowNormal : kSwHide), rect_};
}

void CDialog::SetWindowPlacement(const WindowPlacement& placement) {
  MoveWindow(placement.normal_rect, true);
  ShowWindow(placement.show_cmd);
}

void CDialog::Invalidate(bool /*erase*/) {
  InvalidateRect(GetClientRect());
}

void CDialog::InvalidateRect(const CRect& client_rect) {
  if (painting_) {
    // Controls painted after the dialog need no second pass; a control that
    // changed its look while painting itself gets one.
    if (painting_child_) repaint_after_ = true;
    return;
  }
  if (peer_ && visible_) peer_->Invalidate(client_rect);
}

void CDialog::InvalidateChild(CWnd* child) {
  // The child's rectangle is already in client coordinates.
  if (child->visible_) InvalidateRect(child->rect_);
}

void CDialog::UpdateWindow() {
  if (peer_ && !painting_) peer_->UpdateNow();
}

void CDialog::SetShowInTaskbar(bool show) {
  if (peer_) peer_->SetShowInTaskbar(show);
}

void CDialog::SetKeepAbove(bool above) {
  if (peer_) peer_->SetKeepAbove(above);
}

void CDialog::SetForegroundWindow() {
  if (peer_) peer_->Activate();
}

void CDialog::BeginMoveDrag() {
  if (peer_) peer_->BeginMoveDrag();
}

void CDialog::BeginResizeDrag(ResizeEdge edge) {
  if (peer_) peer_->BeginResizeDrag(edge);
}

void CDialog::SetCursor(CursorKind cursor) {
  if (cursor_ == cursor) return;
  cursor_ = cursor;
  if (peer_) peer_->SetCursor(cursor);
}

void CDialog::FlashWindow(bool on) {
  urgent_ = on;
  if (peer_) peer_->SetUrgent(on);
}

void CDialog::UpdateLayeredWindow(const CBitmap& surface) {
  if (surface.IsNull()) return;
  layered_surface_ = surface.Clone();
  layer_ = LayerKind::kPerPixelAlpha;
  // The window takes the surface's size and keeps its top-left corner; DispatchPaint then only
  // copies the stored surface.
  const CRect r = CRect(rect_.TopLeft(), surface.Size());
  if (r != rect_) {
    if (peer_) peer_->SetGeometry(r);
    ApplyGeometry(r, true);
  }
  if (peer_) peer_->LayerChanged();
}

void CDialog::SetLayeredColorKey(Color key) {
  layer_ = LayerKind::kColorKey;
  color_key_ = key;
  // Colour-key mode has no stored surface; RenderToBitmap applies the key after painting.
  layered_surface_.Reset();
  if (peer_) peer_->LayerChanged();
}

void CDialog::ClearLayered() {
  layer_ = LayerKind::kOpaque;
  layered_surface_.Reset();
  if (peer_) peer_->LayerChanged();
}

int CDialog::TrackPopupMenu(const CMenu& menu, CPoint screen, bool send_command) {
  const int id = GetBackend().TrackPopupMenu(menu, screen, this);
  // A zero id is never forwarded to OnCommand.
  if (id != 0 && send_command) OnCommand(id);
  return id;
}

bool CDialog::RegisterHotKey(int id, unsigned modifiers, unsigned vk) {
  // Hot keys can be registered only while a peer exists.
  return peer_ && GetBackend().RegisterHotKey(*this, id, modifiers, vk);
}

bool CDialog::UnregisterHotKey(int id) {
  return GetBackend().UnregisterHotKey(*this, id);
}

void CDialog::SendCloseRequest() {
  if (peer_) OnClose();
}

void CDialog::PostCloseRequest() {
  std::weak_ptr<CDialog*> alive = self_;
  // The weak pointer makes a queued close do nothing if the dialog was destroyed first;
  // SendCloseRequest also skips a dialog without a peer.
  RunOnUiThread([alive] {
    if (auto dialog = alive.lock()) (*dialog)->SendCloseRequest();
  });
}

CWnd* CDialog::GetDlgItem(int id) const {
  for (CWnd* child : children_) {
    // With duplicate ids, the earliest added child wins.
    if (child->id_ == id) return child;
  }
  return nullptr;
}

CWnd* CDialog::ChildFromPoint(CPoint client) const {
  // Reverse order hits the topmost child first; hidden and disabled children are skipped.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    CWnd* child = *it;
    if (child->visible_ && child->enabled_ && child->rect_.PtInRect(client)) return child;
  }
  return nullptr;
}

CWnd* CDialog::WindowFromPoint(CPoint screen) const {
  if (!visible_ || !rect_.PtInRect(screen)) return nullptr;
  // Screen to client: the dialog's top-left is subtracted, so `rect_` is the client area in screen
  // coordinates.
  CWnd* child = ChildFromPoint(screen - rect_.TopLeft());
  return child ? child : const_cast<CDialog*>(this);
}

CBitmap CDialog::RenderToBitmap() {
  CBitmap out;
  // If Create fails, the empty bitmap is returned unpainted.
  if (!out.Create(rect_.Width(), rect_.Height())) return out;
  {
    CDC dc(out);
    // The scope ends `dc` before the colour key is applied, so its destructor has already flushed
    // the surface.
    DispatchPaint(dc);
  }
  if (layer_ == LayerKind::kColorKey) ApplyColorKey(out, color_key_);
  return out;
}

std::optional<std::vector<CRect>> CDialog::InputArea(const CBitmap& rendered) const {
  // An opaque window takes input everywhere; the other layer kinds take it only where the rendered
  // alpha is opaque.
  if (layer_ == LayerKind::kOpaque) return std::nullopt;
  return OpaqueAreaFromAlpha(rendered);
}

std::string CDialog::ToolTipAt(CPoint client, CRect* area) const {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    const CWnd* child = *it;
    // Unlike hit-testing, disabled children still show their tooltips; with no child hit, the
    // dialog's own text covers the whole client area.
    if (child->visible_ && child->rect_.PtInRect(client)) {
      if (area) *area = child->rect_;
      return child->tooltip_;
    }
  }
  if (area) *area = GetClientRect();
  return GetToolTipText();
}

CSize CDialog::QueryMinimumSize() {
  MinMaxInfo info;
  OnGetMinMaxInfo(info);
  return info.min_track_size;
}

// ---- children, timers, capture, focus ----

void CDialog::AddChild(CWnd* child) {
  // No check for duplicates or a previous parent is made.
  child->parent_ = this;
  children_.push_back(child);
}

void CDialog::RemoveChild(CWnd* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  children_.erase(it);
  // Removal stops the child's timers and drops capture, focus and hover without notifications,
  // then repaints the area the child covered.
  KillTimersOf(child);
  if (capture_ == child) capture_ = nullptr;
  if (focus_ == child) focus_ = nullptr;
  if (hover_ == child) hover_ = nullptr;
  if (child->visible_) InvalidateRect(child->rect_);
}

bool CDialog::SetTimerFor(CWnd* target, unsigned id, unsigned period_ms) {
  if (!peer_) return false;
  // Setting a timer that already exists replaces it; a backend handle of 0 means failure.
  KillTimerFor(target, id);
  const uint64_t handle = GetBackend().StartTimer(
      std::max(period_ms, kMinTimerPeriodMs), [this, target, id] { DispatchTimer(target, id); });
  if (handle == 0) return false;
  timers_[{target, id}] = handle;
  return true;
}

bool CDialog::KillTimerFor(CWnd* target, unsigned id) {
  auto it = timers_.find({target, id});
  if (it == timers_.end()) return false;
  GetBackend().StopTimer(it->second);
  timers_.erase(it);
  return true;
}

void CDialog::KillTimersOf(CWnd* target) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->first.first == target) {
      GetBackend().StopTimer(it->second);
      // erase returns the next iterator, so entries are removed safely during the walk.
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

void CDialog::SetCaptureTo(CWnd* wnd) {
  if (capture_ == wnd) return;
  CWnd* old = std::exchange(capture_, wnd);
  // Only the old holder is told; the new holder gets no message.
  if (old) old->OnCaptureChanged();
}

void CDialog::SetFocusTo(CWnd* wnd) {
  if (focus_ == wnd) return;
  CWnd* old = std::exchange(focus_, wnd);
  // The old focus is told first, then the new one.
  if (old) old->OnKillFocus();
  if (wnd) wnd->OnSetFocus();
}

// ---- dispatch ----

void CDialog::DispatchTimer(CWnd* target, unsigned id) {
  if (timers_.count({target, id}) == 0) return;
  target->OnTimer(id);
}

void CDialog::UpdateHover(CWnd* now_under) {
  if (hover_ == now_under) return;
  // The window holding the capture keeps the pointer until it lets go.
  if (capture_ && hover_ == capture_) return;
  CWnd* old = std::exchange(hover_, now_under);
  // OnMouseLeave fires only when `leave_armed_` is set, and it is disarmed before the call, so
  // each leave fires once.
  if (old && old->leave_armed_) {
    old->leave_armed_ = false;
    old->OnMouseLeave();
  }
}

unsigned CDialog::MouseMessageOf(const MouseInput& input) {
  if (input.kind == MouseInput::kPress) {
    // Only buttons 1 and 3 map to messages; other presses give 0 and are dropped.
    if (input.button != 1 && input.button != 3) return 0;
    bool dbl = double_click_.IsDoubleClick(input.button, input.screen, input.time);
    // A native click count overrides the detector: 1 forces a single click, 2 a double; a count
    // such as 3 keeps the detector's verdict.
    if (input.click_count == 1) dbl = false;
    if (input.click_count == 2) dbl = true;
    if (input.button == 1) return dbl ? kWmLButtonDblClk : kWmLButtonDown;
    return dbl ? kWmRButtonDblClk : kWmRButtonDown;
  }
  if (input.kind == MouseInput::kRelease) {
    if (input.button == 1) return kWmLButtonUp;
    if (input.button == 3) return kWmRButtonUp;
    return 0;
  }
  // Any other input kind is treated as motion.
  return kWmMouseMove;
}

// This only offers the message to PreTranslateMessage: no hit test, capture routing or hover
// update, and no target is set.
bool CDialog::FilterNativeMouse(const MouseInput& input) {
  if (!peer_) return false;
  Message msg;
  msg.message = MouseMessageOf(input);
  if (msg.message == 0) return false;
  msg.flags = input.flags;
  msg.point = input.point;
  msg.screen_point = input.screen;
  msg.time = input.time;
  msg.hit = kHtClient;
  return PreTranslateMessage(msg);
}

void CDialog::DispatchMouse(const MouseInput& input) {
  if (!peer_) return;
  const unsigned message = MouseMessageOf(input);
  if (message == 0) return;
  // Mouse flags carry only Shift and Control, so Alt is read from the key state.
  NoteModifierKeys((input.flags & kMkShift) != 0, (input.flags & kMkControl) != 0,
                   IsKeyPressed(kVkMenu));

  Message msg;
  msg.message = message;
  msg.flags = input.flags;
  msg.point = input.point;
  msg.screen_point = input.screen;
  msg.time = input.time;
  msg.hit = kHtClient;
  CWnd* target = this;
  if (capture_) {
    // The capture holder gets every mouse message, with no hit test.
    target = capture_;
  } else {
    msg.hit = OnNcHitTest(input.screen);
    // In non-client zones, move, left press and left double-click turn into their Nc forms; other
    // messages keep their client form and go to the dialog itself.
    if (msg.hit != kHtClient) {
      if (message == kWmMouseMove) msg.message = kWmNcMouseMove;
      if (message == kWmLButtonDown) msg.message = kWmNcLButtonDown;
      if (message == kWmLButtonDblClk) msg.message = kWmNcLButtonDblClk;
    } else if (CWnd* child = ChildFromPoint(input.point)) {
      target = child;
    }
  }
  msg.target = target;

  if (input.kind == MouseInput::kMotion) {
    // Hover goes to the child under the pointer, or to the dialog inside its client area, or to
    // nothing outside it.
    CWnd* under = GetClientRect().PtInRect(input.point) ? ChildFromPoint(input.point) : nullptr;
    if (!under && GetClientRect().PtInRect(input.point)) under = this;
    UpdateHover(under);
    // While something holds the capture, the cursor is left as it is.
    if (!capture_) OnSetCursor(target, msg.hit);
  }
  if (PreTranslateMessage(msg)) return;
  Deliver(msg);
}

bool CDialog::DispatchKey(const KeyInput& input) {
  if (!peer_) return false;
  NoteModifierKeys(input.shift, input.control, input.alt);
  Message msg;
  if (input.down) {
    // With Alt held, the sys-key messages are sent; Deliver handles them like plain key messages.
    msg.message = input.alt ? kWmSysKeyDown : kWmKeyDown;
  } else {
    msg.message = input.alt ? kWmSysKeyUp : kWmKeyUp;
  }
  msg.key = input.vk;
  msg.repeat = input.repeat ? 1 : 0;
  msg.time = input.time;
  msg.flags = (input.shift ? kMkShift : 0) | (input.control ? kMkControl : 0);
  msg.target = focus_ ? focus_ : this;
  if (PreTranslateMessage(msg)) return true;
  Deliver(msg);
  // True only when PreTranslateMessage consumed the key.
  return false;
}

void CDialog::Deliver(const Message& msg) {
  CWnd* target = msg.target;
  // The handler may destroy controls: the target must still be ours.
  if (target != this && std::find(children_.begin(), children_.end(), target) == children_.end())
    return;
  if (IsMouseMessage(msg.message)) {
    // A child gets coordinates relative to itself; a click at (50, 40) over a child at (30, 20)
    // arrives as (20, 10).
    const CPoint p = target == this ? msg.point : msg.point - target->rect_.TopLeft();
    switch (msg.message) {
      case kWmNcLButtonDown:
        // Non-client messages are always handled by the dialog itself.
        OnNcLButtonDown(msg.hit, msg.screen_point);
        break;
      case kWmNcLButtonDblClk:
        OnNcLButtonDblClk(msg.hit, msg.screen_point);
        break;
      case kWmMouseMove:
        target->OnMouseMove(msg.flags, p);
        break;
      case kWmLButtonDown:
        target->OnLButtonDown(msg.flags, p);
        break;
      case kWmLButtonUp:
        target->OnLButtonUp(msg.flags, p);
        break;
      case kWmLButtonDblClk:
        target->OnLButtonDblClk(msg.flags, p);
        break;
      case kWmRButtonDown:
      case kWmRButtonDblClk:
        // A right double-click is delivered as a second right press.
        target->OnRButtonDown(msg.flags, p);
        break;
      case kWmRButtonUp:
        target->OnRButtonUp(msg.flags, p);
        break;
      default:
        break;
    }
    return;
  }
  if (msg.message == kWmKeyDown || msg.message == kWmSysKeyDown) {
    target->OnKeyDown(msg.key, msg.repeat, msg.flags);
  } else if (msg.message == kWmKeyUp || msg.message == kWmSysKeyUp) {
    target->OnKeyUp(msg.key, msg.repeat, msg.flags);
  }
}

void CDialog::DispatchPointerLeft() {
  if (!peer_) return;
  UpdateHover(nullptr);
}

void CDialog::DispatchPaint(CDC& dc) {
  if (layer_ == LayerKind::kPerPixelAlpha) {
    // Per-pixel-alpha windows skip every paint handler and show the stored surface.
    dc.BitBlt(0, 0, layered_surface_);
    return;
  }
  painting_ = true;
  repaint_after_ = false;
  {
    // A separate CDC over the same Cairo context keeps the text colours and font set by handlers
    // from reaching the caller's `dc`.
    CDC own(dc.cairo());
    own.SaveDC();
    OnEraseBkgnd(own);
    own.RestoreDC();
    own.SaveDC();
    OnPaint(own);
    own.RestoreDC();
  }
  // The copy survives handlers that add or remove children; the `parent_` check skips children
  // that DestroyWindow detached meanwhile.
  const std::vector<CWnd*> children = children_;
  for (CWnd* child : children) {
    if (!child->visible_ || child->parent_ != this) continue;
    painting_child_ = child;
    CDC child_dc(dc.cairo());
    child_dc.SaveDC();
    // The clip is set in dialog coordinates before the origin moves, so the child draws from its
    // own (0, 0) and stays inside its rectangle.
    child_dc.IntersectClipRect(child->rect_);
    child_dc.OffsetViewportOrg(child->rect_.left, child->rect_.top);
    child->OnEraseBkgnd(child_dc);
    child->OnPaint(child_dc);
    child_dc.RestoreDC();
  }
  painting_child_ = nullptr;
  painting_ = false;
  // At most one full repaint follows, however many invalidations came during painting.
  if (repaint_after_ && peer_ && visible_) peer_->Invalidate(GetClientRect());
}

void CDialog::DispatchConfigure(const CRect& rect, std::optional<ResizeEdge> drag_edge) {
  // Geometry that has not changed sends nothing.
  if (rect == rect_) return;
  CRect wanted = rect;
  if (drag_edge) OnSizing(*drag_edge, wanted);
  ApplyGeometry(rect, true);
  // The native rect is applied first; if OnSizing changed it, MoveWindow asks for the adjusted
  // one. A drag to width 150 under a 200 minimum applies 150, then moves to 200.
  if (wanted != rect) MoveWindow(wanted, true);
}

void CDialog::DispatchIconic(bool iconic) {
  if (iconic == iconic_) return;
  if (iconic) {
    iconic_ = true;
    OnSize(kSizeMinimized, 0, 0);
    return;
  }
  // The default OnSysCommand restore path already clears `iconic_` and sends OnSize; the check
  // below sends it only when an override did not.
  OnSysCommand(kScRestore);
  if (iconic_) {
    iconic_ = false;
    OnSize(kSizeRestored, rect_.Width(), rect_.Height());
  }
}

void CDialog::DispatchActivate(bool active) {
  // A repeated activation state is ignored.
  if (active_ == active) return;
  active_ = active;
  OnActivate(active);
}

}  // namespace platform
