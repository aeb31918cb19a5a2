#pragma once
// CProgressCtrl: a progress bar with a range, a step and a position, painted
// as a filled share of its rectangle. Derived bars override OnPaint; the
// unfilled part keeps the background colour that OnEraseBkgnd paints.
//
// Thread: user-interface thread only.

#include "platform/wnd.h"

namespace platform {

class CProgressCtrl : public CWnd {
 public:
  CProgressCtrl() { ModifyStyleEx(0, kWsExStaticEdge); }

  void SetRange(int lower, int upper);
  void GetRange(int& lower, int& upper) const {
    lower = lower_;
    upper = upper_;
  }
  // Returns the previous step.
  int SetStep(int step);
  // Clamped into the range; returns the previous position.
  int SetPos(int position);
  int GetPos() const { return position_; }
  // Adds the step; past the upper bound the position starts over from the
  // lower bound (lower + (position - upper)). Returns the previous position.
  int StepIt();

  Color SetBkColor(Color color);
  Color SetBarColor(Color color);

  bool OnEraseBkgnd(CDC& dc) override;
  void OnPaint(CDC& dc) override;

 private:
  int lower_ = 0;
  int upper_ = 100;
  int step_ = 10;
  int position_ = 0;
  Color bk_color_ = RGB(230, 230, 230);
  Color bar_color_ = RGB(6, 176, 37);
};

}  // namespace platform
