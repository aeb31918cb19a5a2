/*
 * Implements the window state that dialogs and controls share. A child control only records its
 * rectangle, text and flags, and hands repainting, timers, capture and focus to its dialog through
 * the members of the friend CDialog. OwningDialog picks that dialog, which is the window itself
 * for a dialog. A control not created, or already destroyed, has no dialog, so those calls do
 * nothing or return false.
 */
#include "platform/wnd.h"

#include "platform/dialog.h"

namespace platform {

CWnd::~CWnd() {
  // Keeps the dialog from holding a pointer to a destroyed control.
  if (parent_) parent_->RemoveChild(this);
  parent_ = nullptr;
}

CDialog* CWnd::OwningDialog() {
  return IsDialog() ? static_cast<CDialog*>(this) : parent_;
}
const CDialog* CWnd::OwningDialog() const {
  return IsDialog() ? static_cast<const CDialog*>(this) : parent_;
}

bool CWnd::Create(CDialog* parent, const CRect& rect, int id, std::string_view text, bool visible) {
  // Refused for a dialog, for a control already on a dialog, for a null parent, and for a parent
  // with no window yet.
  if (IsDialog() || parent_ || !parent || !parent->IsWindow()) return false;
  rect_ = rect;
  id_ = id;
  text_ = text;
  visible_ = visible;
  parent->AddChild(this);
  Invalidate();
  return true;
}

void CWnd::DestroyWindow() {
  if (!parent_) return;
  parent_->RemoveChild(this);
  parent_ = nullptr;
}

void CWnd::SetWindowText(std::string_view text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

bool CWnd::ShowWindow(int command) {
  const bool was = visible_;
  // Any command other than kSwHide counts as shown.
  visible_ = command != kSwHide;
  if (was != visible_) {
    // The control has no window of its own, so its area of the dialog is repainted.
    if (parent_) parent_->InvalidateRect(rect_);
  }
  return was;
}

void CWnd::EnableWindow(bool enable) {
  if (enabled_ == enable) return;
  enabled_ = enable;
  // Disabling drops any capture and focus the control holds, so it stops receiving the pointer and
  // keys.
  if (!enable && parent_) {
    if (HasCapture()) ReleaseCapture();
    if (HasFocus()) parent_->SetFocusTo(nullptr);
  }
  Invalidate();
}

void CWnd::Invalidate(bool /*erase*/) {
  if (parent_) parent_->InvalidateChild(this);
}

void CWnd::UpdateWindow() {
  if (parent_) parent_->UpdateWindow();
}

CRect CWnd::GetWindowRect() const {
  CRect r = rect_;
  if (parent_) r.OffsetRect(parent_->GetWindowRect().TopLeft());
  return r;
}

void CWnd::MoveWindow(const CRect& rect, bool repaint) {
  if (rect_ == rect) return;
  // Both the old and the new area are invalidated, so the vacated part is repainted too.
  if (parent_ && repaint) parent_->InvalidateRect(rect_);
  rect_ = rect;
  if (parent_ && repaint) parent_->InvalidateRect(rect_);
}

CPoint CWnd::ClientToScreen(CPoint p) const {
  return p + GetWindowRect().TopLeft();
}
CPoint CWnd::ScreenToClient(CPoint p) const {
  return p - GetWindowRect().TopLeft();
}

bool CWnd::SetTimer(unsigned id, unsigned period_ms) {
  CDialog* dialog = OwningDialog();
  return dialog && dialog->SetTimerFor(this, id, period_ms);
}

bool CWnd::KillTimer(unsigned id) {
  CDialog* dialog = OwningDialog();
  return dialog && dialog->KillTimerFor(this, id);
}

void CWnd::SetCapture() {
  if (CDialog* dialog = OwningDialog()) dialog->SetCaptureTo(this);
}

void CWnd::ReleaseCapture() {
  CDialog* dialog = OwningDialog();
  // Releases only when this window holds the capture, so another window's capture is left alone.
  if (dialog && dialog->capture_ == this) dialog->SetCaptureTo(nullptr);
}

bool CWnd::HasCapture() const {
  const CDialog* dialog = OwningDialog();
  return dialog && dialog->capture_ == this;
}

void CWnd::SetFocus() {
  // For a dialog, a null focus means the dialog itself has the focus.
  if (CDialog* dialog = OwningDialog()) dialog->SetFocusTo(IsDialog() ? nullptr : this);
}

bool CWnd::HasFocus() const {
  const CDialog* dialog = OwningDialog();
  if (!dialog) return false;
  // A dialog has the focus only when no control has it and the dialog is active.
  return IsDialog() ? dialog->focus_ == nullptr && dialog->IsActive() : dialog->focus_ == this;
}

bool CWnd::TrackMouseLeave() {
  if (!IsWindow()) return false;
  leave_armed_ = true;
  return true;
}

bool CWnd::CancelMouseLeave() {
  return std::exchange(leave_armed_, false);
}

bool CWnd::OnEraseBkgnd(CDC& /*dc*/) {
  return true;
}

}  // namespace platform
