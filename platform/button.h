#pragma once
// CButton: the push button. Pressing it with the left button takes the
// capture and shows the pushed look while the pointer stays on it;
// releasing it over the button sends its control id to the dialog's
// OnCommand. Space clicks the focused button. Painting goes through
// DrawItem, which owner-drawn buttons override.
//
// Thread: user-interface thread only.

#include "platform/wnd.h"

namespace platform {

struct DrawItemInfo {
  CRect rect;             // the button's client rectangle
  bool selected = false;  // pushed look
  bool disabled = false;
  bool focus = false;
};

class CButton : public CWnd {
 public:
  // The pushed look (shown while pressed); changing it repaints.
  bool GetState() const { return pushed_; }
  void SetState(bool pushed);

  // Paints the button. Default: a plain face with a frame and the centred
  // caption.
  virtual void DrawItem(CDC& dc, const DrawItemInfo& info);

  // The default button behaviour (derived handlers call these for "the
  // platform's default handling").
  void OnLButtonDown(unsigned flags, CPoint point) override;
  void OnLButtonUp(unsigned flags, CPoint point) override;
  void OnLButtonDblClk(unsigned flags, CPoint point) override { OnLButtonDown(flags, point); }
  void OnMouseMove(unsigned flags, CPoint point) override;
  void OnKeyDown(unsigned vk, unsigned repeat, unsigned flags) override;
  void OnKeyUp(unsigned vk, unsigned repeat, unsigned flags) override;
  void OnKillFocus() override;
  void OnPaint(CDC& dc) override;

  // True when the pointer (screen position) is over this button.
  bool IsPointerOver() const;

 private:
  bool pushed_ = false;
  bool space_down_ = false;
};

}  // namespace platform
