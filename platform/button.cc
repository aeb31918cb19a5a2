/*
 * Gives a button its press behaviour and its look. A left press takes the capture and shows the
 * pushed look. Moves while captured keep that look only while the pointer is inside. A release
 * inside sends the control id to the parent dialog through SendCommand. The Space key does the
 * same through `space_down_`, and losing focus cancels either kind of press. OnPaint fills a
 * DrawItemInfo and hands it to the virtual DrawItem.
 */
#include "platform/button.h"

#include "platform/dialog.h"
#include "platform/keys.h"
#include "platform/shell.h"

namespace platform {

void CButton::SetState(bool pushed) {
  // Returning early when nothing changes avoids a repaint on every mouse move.
  if (pushed_ == pushed) return;
  pushed_ = pushed;
  Invalidate();
}

bool CButton::IsPointerOver() const {
  const CDialog* dialog = GetParent();
  return dialog && dialog->WindowFromPoint(GetCursorPos()) == this;
}

void CButton::OnLButtonDown(unsigned /*flags*/, CPoint /*point*/) {
  SetCapture();
  SetState(true);
  SetFocus();
}

void CButton::OnLButtonUp(unsigned /*flags*/, CPoint point) {
  if (!HasCapture()) return;
  ReleaseCapture();
  // `point` is relative to the button, so it is tested against the client rectangle. The command
  // is sent only after capture and the pushed look are cleared, so the parent's handler finds the
  // button released.
  const bool over = GetClientRect().PtInRect(point);
  SetState(false);
  if (over && GetParent()) GetParent()->SendCommand(GetDlgCtrlID());
}

void CButton::OnMouseMove(unsigned /*flags*/, CPoint point) {
  if (HasCapture()) SetState(GetClientRect().PtInRect(point));
}

void CButton::OnKeyDown(unsigned vk, unsigned /*repeat*/, unsigned /*flags*/) {
  // Space is ignored while the mouse holds the capture, so the two kinds of press never overlap.
  if (vk != kVkSpace || HasCapture()) return;
  space_down_ = true;
  SetState(true);
}

void CButton::OnKeyUp(unsigned vk, unsigned /*repeat*/, unsigned /*flags*/) {
  // A key-up with no key-down seen here sends nothing.
  if (vk != kVkSpace || !space_down_) return;
  space_down_ = false;
  SetState(false);
  if (GetParent()) GetParent()->SendCommand(GetDlgCtrlID());
}

void CButton::OnKillFocus() {
  // Both kinds of press are cancelled, so a later Space key-up or mouse release fires no command.
  space_down_ = false;
  if (HasCapture()) ReleaseCapture();
  SetState(false);
}

void CButton::OnPaint(CDC& dc) {
  DrawItemInfo info;
  info.rect = GetClientRect();
  info.selected = pushed_;
  info.disabled = !IsWindowEnabled();
  info.focus = HasFocus();
  DrawItem(dc, info);
}

void CButton::DrawItem(CDC& dc, const DrawItemInfo& info) {
  dc.FillSolidRect(info.rect, kDefaultFaceColor);
  dc.FrameRect(info.rect, info.selected ? RGB(0, 120, 215) : RGB(173, 173, 173));
  dc.SetBkMode(kTransparent);
  dc.SetTextColor(info.disabled ? RGB(109, 109, 109) : RGB(0, 0, 0));
  CRect text = info.rect;
  // The pushed caption shifts by one pixel right and down.
  if (info.selected) text.OffsetRect(1, 1);
  dc.DrawText(GetWindowText(), text, kDtCenter | kDtVCenter | kDtSingleLine);
}

}  // namespace platform
