/*
 * Keeps its own copy of the range, step and position next to the plain bar's, and paints the
 * filled part from that copy by tiling the fill bitmap. Painting works from Percent, so the drawn
 * length changes only at whole percents. Without a bitmap, the plain bar's painting is used.
 */
#include "widgets/progress_ctrl_st.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace widgets {

using platform::CBitmap;
using platform::CDC;
using platform::CRect;

int CProgressCtrlST::SetFillBitmap(CBitmap bitmap, bool redraw) {
  // The old bitmap and its sizes are dropped first, so a zero-sized bitmap leaves the bar with no
  // fill and returns 1 without redrawing.
  fill_.Reset();
  bitmap_width_ = bitmap_height_ = 0;
  if (!bitmap.IsNull()) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (w <= 0 || h <= 0) return 1;
    fill_ = std::move(bitmap);
    bitmap_width_ = w;
    bitmap_height_ = h;
  }
  if (redraw) Invalidate();
  return 0;
}

void CProgressCtrlST::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  // For example, 0..1000 gives a range of 1000; equal bounds give 1, so Percent never divides by
  // zero.
  range_ = std::abs(upper - lower);
  if (range_ == 0) range_ = 1;
  CProgressCtrl::SetRange(static_cast<int16_t>(lower), static_cast<int16_t>(upper));
}

void CProgressCtrlST::SetStep(int step) {
  step_ = step;
  CProgressCtrl::SetStep(step);
}

void CProgressCtrlST::SetPos(int position) {
  // The bounds may come in either order; for example, with range 0..1000, position 1200 is stored
  // as 1000.
  position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
  CProgressCtrl::SetPos(position_);
}

void CProgressCtrlST::StepIt() {
  position_ += step_;
  // For example, with lower 0, upper 1000 and step 250, stepping from 1000 gives 1250, which
  // becomes 1250 + 0 - 1000 = 250.
  if (position_ > upper_) position_ = position_ + lower_ - upper_;
  CProgressCtrl::StepIt();
}

int CProgressCtrlST::Percent() const {
  // For example, range 0..1000 at position 750 gives 75, and range 0..3 at position 1 gives 33,
  // because the cast drops the fraction.
  return static_cast<int>(100.0 / range_ * (position_ - lower_));
}

void CProgressCtrlST::OnPaint(CDC& dc) {
  if (fill_.IsNull()) {
    CProgressCtrl::OnPaint(dc);
    return;
  }
  const CRect client = GetClientRect();
  CRect r = client;
  // A border style takes one pixel for a frame, and one more pixel is always left as an inner
  // margin.
  if (GetStyle() & platform::kWsBorder) {
    dc.FrameRect(r, platform::RGB(0, 0, 0));
    r.DeflateRect(1, 1);
  }
  r.DeflateRect(1, 1);
  const bool vertical = (GetStyle() & platform::kPbsVertical) != 0;

  const int percent = Percent();
  CRect fill = r;
  if (vertical) {
    // Vertical bars fill from the bottom up; horizontal bars fill from the left.
    const int h = static_cast<int>(r.Height() / 100.0 * percent);
    fill.top = r.bottom - h;
  } else {
    const int w = static_cast<int>(r.Width() / 100.0 * percent);
    fill.right = r.left + w;
  }

  if (!fill.IsRectEmpty() && !r.IsRectEmpty()) {
    // The tiles are laid out in a surface of the inner rectangle's size and
    // its top-left part goes onto the fill in one copy.
    CBitmap surface;
    if (surface.Create(r.Width(), r.Height())) {
      {
        CDC off(surface);
        // The counts are rounded up so the last column and row cover the fill. The bitmap sizes
        // are positive here, because they are set together with fill_.
        const int columns = (fill.Width() + bitmap_width_ - 1) / bitmap_width_;
        const int rows = (fill.Height() + bitmap_height_ - 1) / bitmap_height_;
        for (int j = 0; j < rows; ++j)
          for (int i = 0; i < columns; ++i)
            off.BitBlt(i * bitmap_width_, j * bitmap_height_, fill_);
      }
      dc.BitBlt(fill.left, fill.top, fill.Width(), fill.Height(), surface, 0, 0);
    }
  }

  if (show_percent_) {
    char text[16];
    // The percentage is centred over the whole client rectangle, border included, and drawn
    // without a background.
    std::snprintf(text, sizeof text, "%d%%", percent);
    dc.SetTextColor(percent_color_);
    dc.SetBkMode(platform::kTransparent);
    dc.DrawText(text, client, platform::kDtCenter | platform::kDtVCenter | platform::kDtSingleLine);
  }
}

}  // namespace widgets
