/*
 * Computes the game window's layout from the sizes of eight frame pieces. MetricsFromSettings
 * turns the configuration's edge keys and picture list into FrameMetrics; the other functions
 * combine those metrics with the window state to place buttons, the movie, the paint steps and hit
 * zones, or size and place the window from the work area and screen. Full screen drops the whole
 * frame and maximised keeps only the top bar. Nothing keeps state, so callers pass every input
 * each time.
 */
#include "gamewindow/frame_geometry.h"

#include <algorithm>

namespace gamewindow {

using platform::CPoint;
using platform::CRect;
using platform::CSize;

FrameMetrics MetricsFromSettings(const ConfigSettings& settings) {
  FrameMetrics m;
  for (int k = 1; k <= kFramePieceCount; ++k) {
    const size_t slot = static_cast<size_t>(k - 1);
    if (slot >= settings.edgeImages.size()) continue;
    const int32_t number = settings.edgeImages[slot];
    // Example: an edge key of 3 takes pics[2]; 0, a negative value or one past the list leaves the
    // value-initialised 0×0 size.
    if (number < 1 || static_cast<size_t>(number) > settings.pics.size()) continue;
    const PicRecord& pic = settings.pics[static_cast<size_t>(number - 1)];
    m.pieces[slot] = CSize(pic.width, pic.height);
  }
  return m;
}

CPoint ButtonPosition(const ButtonRecord& record, int window_width, WindowState state,
                      const FrameMetrics& m) {
  // Example: width 800, record x -40, right frame 6 gives 754 normally and 760 maximised.
  const int x = state.maximized ? window_width + record.x : window_width + record.x - m.w(5);
  return CPoint(x, record.y);
}

CRect MovieRect(CSize window, WindowState state, const FrameMetrics& m) {
  const int w = window.cx;
  const int h = window.cy;
  if (state.full_screen) return CRect(0, 0, w, h);
  if (state.maximized) return CRect::FromXYWH(0, m.h(2), w, h - m.h(2));
  // Example: window 800×600 with w4 5, w5 6, h2 30, h7 8 gives x 5, y 30, size 789×562.
  return CRect::FromXYWH(m.w(4), m.h(2), w - m.w(4) - m.w(5), h - m.h(2) - m.h(7));
}

CRect InitialMovieRect(CSize work_area, const FrameMetrics& m) {
  // Built from left, top, right and bottom, not width and height.
  return CRect(m.w(4), m.h(2), work_area.cx - m.w(5), work_area.cy - m.h(7));
}

std::vector<PaintStep> FramePaintPlan(CSize client, WindowState state, const FrameMetrics& m) {
  const int W = client.cx;
  const int H = client.cy;
  if (state.full_screen) return {};
  // Maximised, only the top bar is drawn, across the full width.
  if (state.maximized) return {{2, CRect(0, 0, W, m.h(2))}};
  return {
      {1, CRect::FromXYWH(0, 0, m.w(1), m.h(1))},
      {3, CRect::FromXYWH(W - m.w(3), 0, m.w(3), m.h(3))},
      {2, CRect::FromXYWH(m.w(1), 0, W - m.w(1) - m.w(3), m.h(2))},
      {4, CRect::FromXYWH(0, m.h(1), m.w(4), H - m.h(1) - m.h(6))},
      {5, CRect::FromXYWH(W - m.w(5), m.h(3), m.w(5), H - m.h(3) - m.h(8))},
      {6, CRect::FromXYWH(0, H - m.h(6), m.w(6), m.h(6))},
      {8, CRect::FromXYWH(W - m.w(8), H - m.h(8), m.w(8), m.h(8))},
      {7, CRect::FromXYWH(m.w(6), H - m.h(7), W - m.w(6) - m.w(8), m.h(7))},
  };
}

int FrameHitTest(CPoint p, const CRect& r, WindowState state, const FrameMetrics& m) {
  if (state.full_screen || state.maximized) return platform::kHtClient;
  // Corner tests come first, so a point inside a corner gets the corner zone rather than an edge;
  // the top band outside the corners falls to client.
  if (p.x <= r.left + m.w(1) && p.y <= r.top + m.h(1)) return platform::kHtTopLeft;
  if (p.x >= r.right - m.w(3) && p.y <= r.top + m.h(3)) return platform::kHtTopRight;
  if (p.x <= r.left + m.w(6) && p.y >= r.bottom - m.h(6)) return platform::kHtBottomLeft;
  if (p.x >= r.right - m.w(8) && p.y >= r.bottom - m.h(8)) return platform::kHtBottomRight;
  if (p.x <= r.left + m.w(4)) return platform::kHtLeft;
  if (p.x >= r.right - m.w(5)) return platform::kHtRight;
  if (p.y >= r.bottom - m.h(7)) return platform::kHtBottom;
  return platform::kHtClient;
}

CRect FirstRestoreRect(const CRect& work_area, int minimum_width, int minimum_height) {
  // Integer division truncates toward zero, as the placement arithmetic
  // always has; a work area narrower than the minimum starts at 0.
  const int left = std::max((work_area.Width() - minimum_width) / 2, 0);
  const int top = std::max((work_area.Height() - minimum_height) / 2, 0);
  return CRect::FromXYWH(left, top, minimum_width, minimum_height);
}

CSize MinimumWindowSize(const CRect& work_area, int minimum_width, int minimum_height) {
  // Keeps the minimum from exceeding a work area smaller than the configured size.
  return CSize(std::min(minimum_width, work_area.Width()),
               std::min(minimum_height, work_area.Height()));
}

CRect ClampSizingRect(const CRect& proposed, CSize minimum) {
  CRect r = proposed;
  // Only right and bottom move, so the left and top stay where the drag put them.
  if (r.Width() < minimum.cx) r.right = r.left + minimum.cx;
  if (r.Height() < minimum.cy) r.bottom = r.top + minimum.cy;
  return r;
}

CRect FullScreenRect(const CRect& window, const CRect& client_on_screen, CSize screen) {
  // Example: window (100,70,906,678), client (105,100,900,670), screen 1920×1080 give
  // (-5,-30,1926,1088).
  return CRect(window.left - client_on_screen.left, window.top - client_on_screen.top,
               screen.cx + window.right - client_on_screen.right,
               screen.cy + window.bottom - client_on_screen.bottom);
}

bool IsOnTitleBar(int screen_y, int normal_top, const FrameMetrics& m) {
  // Both ends are strict: a y equal to normal_top or to normal_top plus the bar height is outside.
  return screen_y > normal_top && screen_y < normal_top + m.h(2);
}

}  // namespace gamewindow
