#pragma once
// CWnd: what dialogs and their child controls share. A child control is a
// CWnd created on a dialog with a rectangle and a control id; it has no
// window of its own: the dialog paints it (after its own painting, in
// creation order, clipped to its rectangle) and routes the pointer and keys
// to it. Handlers are virtual member operations with empty defaults.
//
// Coordinates: a child's rectangle is in its dialog's client coordinates;
// its handlers get points in its own client coordinates (0, 0 at its
// top-left corner). A dialog's rectangle is in screen coordinates.
//
// Ownership: whoever creates a control owns the object (the screens keep
// std::unique_ptr lists); the dialog only knows it. Destroying a control
// removes it from its dialog; destroying the dialog first leaves the
// control detached (IsWindow() false).
//
// Thread: user-interface thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dc.h"
#include "platform/geometry.h"
#include "platform/messages.h"

namespace platform {

class CDialog;

// Style bits the controls read.
inline constexpr uint32_t kWsBorder = 0x00800000;
inline constexpr uint32_t kWsExStaticEdge = 0x00020000;
inline constexpr uint32_t kPbsSmooth = 0x01;
inline constexpr uint32_t kPbsVertical = 0x04;

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // ---- child controls ----
  // Makes this a child control of `parent` at `rect` (parent client
  // coordinates) with the control id. False when the parent has no window
  // yet or this is already created.
  bool Create(CDialog* parent, const CRect& rect, int id, std::string_view text = {},
              bool visible = true);
  // Removes the control from its dialog (stops its timers, releases the
  // capture and focus it holds). Dialogs override it to close their window.
  virtual void DestroyWindow();
  // True between Create and DestroyWindow.
  virtual bool IsWindow() const { return parent_ != nullptr; }
  // The dialog a control lies on (null for a dialog itself: see GetOwner()).
  CDialog* GetParent() const { return parent_; }
  virtual bool IsDialog() const { return false; }

  int GetDlgCtrlID() const { return id_; }
  virtual void SetWindowText(std::string_view text);
  const std::string& GetWindowText() const { return text_; }

  // kSwHide, kSwShow... Returns whether it was visible before.
  virtual bool ShowWindow(int command);
  bool IsWindowVisible() const { return visible_; }
  void EnableWindow(bool enable);
  bool IsWindowEnabled() const { return enabled_; }

  uint32_t GetStyle() const { return style_; }
  uint32_t GetExStyle() const { return ex_style_; }
  void ModifyStyle(uint32_t remove, uint32_t add) { style_ = (style_ & ~remove) | add; }
  void ModifyStyleEx(uint32_t remove, uint32_t add) { ex_style_ = (ex_style_ & ~remove) | add; }

  // Schedules a repaint of the whole window (a child: its rectangle).
  virtual void Invalidate(bool erase = true);
  // Carries out a pending repaint now, where the toolkit allows it.
  virtual void UpdateWindow();

  // (0, 0, width, height).
  CRect GetClientRect() const { return CRect(0, 0, rect_.Width(), rect_.Height()); }
  // In screen coordinates.
  virtual CRect GetWindowRect() const;
  // A child: its rectangle in the dialog's client coordinates.
  CRect GetRect() const { return rect_; }
  // A child: rect in dialog client coordinates; a dialog: screen coordinates.
  virtual void MoveWindow(const CRect& rect, bool repaint = true);
  void MoveWindow(int x, int y, int w, int h, bool repaint = true) {
    MoveWindow(CRect::FromXYWH(x, y, w, h), repaint);
  }
  CPoint ClientToScreen(CPoint p) const;
  CPoint ScreenToClient(CPoint p) const;

  // Timers by id, per window: setting an id again restarts it with the new
  // period. OnTimer(id) runs on every tick. False without a window.
  bool SetTimer(unsigned id, unsigned period_ms);
  bool KillTimer(unsigned id);

  // Mouse capture: every mouse message goes to this window until released.
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;
  // Keyboard focus within the dialog.
  void SetFocus();
  bool HasFocus() const;

  // One OnMouseLeave after the pointer next leaves this window. False
  // without a window.
  bool TrackMouseLeave();
  // Withdraws it; false when none was armed.
  bool CancelMouseLeave();
  bool IsMouseLeaveTracked() const { return leave_armed_; }

  // Tooltip text shown while the pointer rests on the window; empty: none.
  void SetToolTipText(std::string_view text) { tooltip_ = text; }
  const std::string& GetToolTipText() const { return tooltip_; }
  // The cursor shown over a control.
  void SetCursorKind(CursorKind cursor) { cursor_ = cursor; }
  CursorKind GetCursorKind() const { return cursor_; }

  // ---- handlers ----
  // Paints the background; return true when done. Controls: nothing (true).
  virtual bool OnEraseBkgnd(CDC& dc);
  virtual void OnPaint(CDC& /*dc*/) {}
  virtual void OnLButtonDown(unsigned /*flags*/, CPoint /*point*/) {}
  virtual void OnLButtonUp(unsigned /*flags*/, CPoint /*point*/) {}
  virtual void OnLButtonDblClk(unsigned /*flags*/, CPoint /*point*/) {}
  virtual void OnRButtonDown(unsigned /*flags*/, CPoint /*point*/) {}
  virtual void OnRButtonUp(unsigned /*flags*/, CPoint /*point*/) {}
  virtual void OnMouseMove(unsigned /*flags*/, CPoint /*point*/) {}
  virtual void OnMouseLeave() {}
  virtual void OnKeyDown(unsigned /*vk*/, unsigned /*repeat*/, unsigned /*flags*/) {}
  virtual void OnKeyUp(unsigned /*vk*/, unsigned /*repeat*/, unsigned /*flags*/) {}
  virtual void OnTimer(unsigned /*id*/) {}
  virtual void OnSetFocus() {}
  virtual void OnKillFocus() {}
  // The capture was taken away (another window took it, or released).
  virtual void OnCaptureChanged() {}

 protected:
  // The dialog this window belongs to: a child's parent, a dialog itself.
  CDialog* OwningDialog();
  const CDialog* OwningDialog() const;

  CRect rect_;
  std::string text_;
  bool visible_ = false;

 private:
  friend class CDialog;

  CDialog* parent_ = nullptr;
  int id_ = 0;
  bool enabled_ = true;
  bool leave_armed_ = false;
  uint32_t style_ = 0;
  uint32_t ex_style_ = 0;
  std::string tooltip_;
  CursorKind cursor_ = CursorKind::kArrow;
};

}  // namespace platform
