#pragma once
// The game window's geometry as plain functions: where the frame pieces,
// the title-bar buttons and the movie go in each window state, which zone a
// pointer is in, the restore rectangle, the sizing clamp and the full-screen
// rectangle. CGameDialog applies them; tests check them without a window.
//
// The frame is eight pieces cut from the skin sheet, numbered 1-8: top-left
// corner, top bar, top-right corner, left edge, right edge, bottom-left
// corner, bottom edge, bottom-right corner. Piece 2's height is the title
// bar's height; pieces 4, 5 and 7 give the frame's left, right and bottom
// widths.
//
// Thread: any (pure functions).

#include <array>
#include <vector>

#include "config/config_records.h"
#include "platform/geometry.h"
#include "platform/messages.h"

namespace gamewindow {

inline constexpr int kFramePieceCount = 8;

// Sizes of the frame pieces, by piece number 1-8.
struct FrameMetrics {
  std::array<platform::CSize, kFramePieceCount> pieces{};

  int w(int k) const { return pieces[static_cast<size_t>(k - 1)].cx; }
  int h(int k) const { return pieces[static_cast<size_t>(k - 1)].cy; }
  int TitleBarHeight() const { return h(2); }
};

// The piece sizes of a configuration: piece k is the picture numbered by the
// k-th edge key. A number outside the picture list gives a 0×0 piece (the
// window then draws nothing for it).
FrameMetrics MetricsFromSettings(const ConfigSettings& settings);

// The state flags the layout depends on. Full screen is entered from either
// of the other two and keeps the maximised flag of the state it came from.
struct WindowState {
  bool maximized = false;
  bool full_screen = false;
};

// Top-left corner of a title-bar button in window client coordinates. The
// record's x is an offset from the window's right edge (normally negative);
// outside the maximised state the right frame width is taken off as well.
platform::CPoint ButtonPosition(const ButtonRecord& record, int window_width, WindowState state,
                                const FrameMetrics& m);

// The movie control's rectangle for a window of `window` size: inside the
// frame normally, under the title bar when maximised, the whole window in
// full screen.
platform::CRect MovieRect(platform::CSize window, WindowState state, const FrameMetrics& m);

// The rectangle the movie control is created with, before the first layout:
// inside the frame of a window the size of the work area.
platform::CRect InitialMovieRect(platform::CSize work_area, const FrameMetrics& m);

// One step of frame painting: piece `piece` stretched into `dest`.
struct PaintStep {
  int piece = 0;
  platform::CRect dest;
  friend bool operator==(const PaintStep&, const PaintStep&) = default;
};

// The frame pieces to draw for a client area of `client` size, in drawing
// order: nothing in full screen, only the top bar when maximised, all eight
// in the normal state (corners before the bars between them).
std::vector<PaintStep> FramePaintPlan(platform::CSize client, WindowState state,
                                      const FrameMetrics& m);

// The hit-test zone (platform::HitZone) of a screen point for a window at
// `window` (screen rectangle). Corners first, then the left, right and bottom
// edges; there is no top edge (the title bar drags the window). Maximised or
// full screen: always client.
int FrameHitTest(platform::CPoint screen, const platform::CRect& window, WindowState state,
                 const FrameMetrics& m);

// The rectangle of the first restore: minimum_width × minimum_height centred
// in the work area's size, negative offsets raised to 0. The work area's
// origin is not added (a panel on the left or top is not skipped).
platform::CRect FirstRestoreRect(const platform::CRect& work_area, int minimum_width,
                                 int minimum_height);

// The smallest size the window may be sized to: the configured minimum, or
// the work area where that is smaller.
platform::CSize MinimumWindowSize(const platform::CRect& work_area, int minimum_width,
                                  int minimum_height);

// A rectangle proposed while the user drags an edge, grown to the minimum
// size by moving its right and bottom sides (the left and top sides stay,
// whichever edge is dragged).
platform::CRect ClampSizingRect(const platform::CRect& proposed, platform::CSize minimum);

// The window rectangle whose client area covers the whole primary screen:
// the window's frame around its client area (both in screen coordinates)
// added to (0, 0, screen width, screen height).
platform::CRect FullScreenRect(const platform::CRect& window,
                               const platform::CRect& client_on_screen, platform::CSize screen);

// Whether a double click at screen y falls on the title bar of a window
// whose normal rectangle starts at `normal_top` (strictly inside).
bool IsOnTitleBar(int screen_y, int normal_top, const FrameMetrics& m);

}  // namespace gamewindow
