/*
 * Keeps the bar's range, step and position and paints the filled share of the client rectangle.
 * Each setter that changes what is drawn schedules a repaint through Invalidate.
 */
#include "platform/progress_ctrl.h"

#include <algorithm>
#include <utility>

namespace platform {

void CProgressCtrl::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  // Clamping between min and max accepts a reversed range as well.
  position_ = std::clamp(position_, std::min(lower, upper), std::max(lower, upper));
  Invalidate();
}

int CProgressCtrl::SetStep(int step) {
  return std::exchange(step_, step);
}

int CProgressCtrl::SetPos(int position) {
  const int old = position_;
  position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
  if (old != position_) Invalidate();
  return old;
}

int CProgressCtrl::StepIt() {
  const int old = position_;
  position_ += step_;
  // Wraps instead of clamping: with range 0..100 and step 10, position 95 becomes 105, then 0 + 5
  // = 5.
  if (position_ > upper_) position_ = lower_ + (position_ - upper_);
  Invalidate();
  return old;
}

Color CProgressCtrl::SetBkColor(Color color) {
  Invalidate();
  return std::exchange(bk_color_, color);
}

Color CProgressCtrl::SetBarColor(Color color) {
  Invalidate();
  return std::exchange(bar_color_, color);
}

bool CProgressCtrl::OnEraseBkgnd(CDC& dc) {
  dc.FillSolidRect(GetClientRect(), bk_color_);
  return true;
}

void CProgressCtrl::OnPaint(CDC& dc) {
  CRect r = GetClientRect();
  if (GetExStyle() & kWsExStaticEdge) {
    dc.FrameRect(r, RGB(188, 188, 188));
    // The static edge takes a one-pixel frame, and the bar is drawn in the rectangle inside it.
    r.DeflateRect(1, 1);
  }
  // At least 1, so an empty range never divides by zero.
  const int range = std::max(1, upper_ - lower_);
  // The product with the extent is taken in 64 bits. Width 200 and position 30 in 0..100 fill 60
  // pixels.
  const long long done = static_cast<long long>(position_ - lower_);
  if (GetStyle() & kPbsVertical) {
    const int h = static_cast<int>(r.Height() * done / range);
    dc.FillSolidRect({r.left, r.bottom - h, r.right, r.bottom}, bar_color_);
  } else {
    const int w = static_cast<int>(r.Width() * done / range);
    dc.FillSolidRect({r.left, r.top, r.left + w, r.bottom}, bar_color_);
  }
}

}  // namespace platform
