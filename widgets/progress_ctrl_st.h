#pragma once
// CProgressCtrlST: a progress bar whose filled part is a tiled bitmap and
// which can print its percentage in the middle. Without a fill bitmap the
// plain bar paints.
//
// The fill moves in whole percent steps: percent = whole part of
// 100 / range * (position - lower), fill = whole part of inner size / 100 *
// percent. The unfilled part keeps the background colour (SetBkColor).
//
// Thread: user-interface thread only.

#include "platform/bitmap.h"
#include "platform/progress_ctrl.h"

namespace widgets {

class CProgressCtrlST : public platform::CProgressCtrl {
 public:
  // Replaces the fill bitmap (an empty one: plain painting). Returns 1, and
  // keeps no bitmap, when the bitmap has no size; 0 otherwise.
  int SetFillBitmap(platform::CBitmap bitmap, bool redraw = true);
  // Both bounds are handed on to the plain bar as 16-bit values.
  void SetRange(int lower, int upper);
  void SetStep(int step);
  // Clamped into [lower, upper].
  void SetPos(int position);
  // Adds the step; past the upper bound: position + lower - upper.
  void StepIt();
  void SetPercentColor(platform::Color color) { percent_color_ = color; }
  void ShowPercent(bool show) { show_percent_ = show; }

  int GetPos() const { return position_; }
  int GetLower() const { return lower_; }
  int GetUpper() const { return upper_; }
  int GetStep() const { return step_; }
  bool HasFillBitmap() const { return !fill_.IsNull(); }
  // The whole percent shown for the current position.
  int Percent() const;

  void OnPaint(platform::CDC& dc) override;

 private:
  platform::Color percent_color_ = platform::RGB(255, 255, 255);
  bool show_percent_ = false;
  int lower_ = 0;
  int upper_ = 100;
  int range_ = 100;  // |upper - lower|, never 0
  int step_ = 10;
  int position_ = 0;
  platform::CBitmap fill_;
  int bitmap_width_ = 0;
  int bitmap_height_ = 0;
};

}  // namespace widgets
