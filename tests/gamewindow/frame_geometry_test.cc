// The game window's geometry, case by case: button places, the movie's
// rectangle, the frame's paint plan, hit zones, the restore rectangle, the
// sizing clamp and the full-screen rectangle.

#include "gamewindow/frame_geometry.h"

#include <gtest/gtest.h>

namespace gamewindow {
namespace {

using platform::CPoint;
using platform::CRect;
using platform::CSize;

// The shipped skin's pieces.
FrameMetrics Shipped() {
  FrameMetrics m;
  m.pieces = {CSize(6, 27), CSize(58, 27), CSize(6, 27), CSize(3, 2),
              CSize(3, 2),  CSize(4, 5),   CSize(2, 3),  CSize(4, 5)};
  return m;
}

// Asymmetric: every piece a different size.
FrameMetrics Asymmetric() {
  FrameMetrics m;
  m.pieces = {CSize(10, 30), CSize(20, 24), CSize(7, 28), CSize(4, 3),
              CSize(5, 3),   CSize(9, 8),   CSize(3, 6),  CSize(11, 7)};
  return m;
}

constexpr WindowState kNormal{false, false};
constexpr WindowState kMaximized{true, false};
constexpr WindowState kFullFromNormal{false, true};
constexpr WindowState kFullFromMaximized{true, true};

TEST(FrameMetricsTest, PiecesComeFromTheEdgeKeysPictures) {
  ConfigSettings s;
  s.pics = {{0, 0, 6, 27}, {8, 0, 58, 27}, {0, 0, 3, 2}};
  s.edgeImages = {1, 2, 1, 3, 3, 0, 4, 2};  // 0 and 4 are outside the list
  const FrameMetrics m = MetricsFromSettings(s);
  EXPECT_EQ(m.w(1), 6);
  EXPECT_EQ(m.TitleBarHeight(), 27);
  EXPECT_EQ(m.w(2), 58);
  EXPECT_EQ(m.w(4), 3);
  EXPECT_EQ(m.pieces[5], CSize());
  EXPECT_EQ(m.pieces[6], CSize());
  EXPECT_EQ(m.w(8), 58);
}

TEST(FrameGeometryTest, ButtonPositionsCountFromTheRightEdge) {
  const FrameMetrics m = Shipped();
  ButtonRecord close;  // the shipped gamebutton1: x = -28, image 4 (28×26)
  close.x = -28;
  close.y = 0;
  struct Case {
    WindowState state;
    int width;
    CPoint expected;
  } cases[] = {
      {kNormal, 1000, {1000 - 28 - 3, 0}},
      {kMaximized, 1280, {1280 - 28, 0}},
      {kFullFromMaximized, 1280, {1280 - 28, 0}},  // hidden then, placed as maximised
      {kFullFromNormal, 1000, {1000 - 28 - 3, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(ButtonPosition(close, c.width, c.state, m), c.expected);

  ButtonRecord lower;
  lower.x = -61;
  lower.y = 4;
  FrameMetrics wide_right = Asymmetric();  // w5 = 5
  EXPECT_EQ(ButtonPosition(lower, 800, kNormal, wide_right), CPoint(800 - 61 - 5, 4));
}

TEST(FrameGeometryTest, MovieRectanglePerState) {
  const FrameMetrics m = Asymmetric();  // w4 4, w5 5, h2 24, h7 6
  const CSize window(1000, 700);
  EXPECT_EQ(MovieRect(window, kNormal, m), CRect(4, 24, 1000 - 5, 700 - 6));
  EXPECT_EQ(MovieRect(window, kMaximized, m), CRect(0, 24, 1000, 700));
  EXPECT_EQ(MovieRect(window, kFullFromNormal, m), CRect(0, 0, 1000, 700));
  EXPECT_EQ(MovieRect(window, kFullFromMaximized, m), CRect(0, 0, 1000, 700));
  EXPECT_EQ(InitialMovieRect(CSize(1280, 984), m), CRect(4, 24, 1275, 978));
}

TEST(FrameGeometryTest, PaintPlanKeepsOrderAndAsymmetricCorners) {
  const FrameMetrics m = Asymmetric();
  const CSize c(400, 300);
  const std::vector<PaintStep> expected = {
      {1, CRect(0, 0, 10, 30)},
      {3, CRect(393, 0, 400, 28)},
      // The top bar starts right after the top-left corner and ends at the
      // top-right corner.
      {2, CRect(10, 0, 393, 24)},
      {4, CRect(0, 30, 4, 300 - 8)},
      {5, CRect(395, 28, 400, 300 - 7)},
      {6, CRect(0, 292, 9, 300)},
      {8, CRect(389, 293, 400, 300)},
      {7, CRect(9, 294, 389, 300)},
  };
  EXPECT_EQ(FramePaintPlan(c, kNormal, m), expected);
  EXPECT_EQ(FramePaintPlan(c, kMaximized, m), (std::vector<PaintStep>{{2, CRect(0, 0, 400, 24)}}));
  EXPECT_TRUE(FramePaintPlan(c, kFullFromNormal, m).empty());
  EXPECT_TRUE(FramePaintPlan(c, kFullFromMaximized, m).empty());
}

TEST(FrameGeometryTest, HitZonesAtTheirBoundaryPixels) {
  const FrameMetrics m = Shipped();
  const CRect r(100, 50, 1100, 690);
  struct Case {
    CPoint p;
    int zone;
  } cases[] = {
      {{100 + 6, 50 + 27}, platform::kHtTopLeft},  // (R.left + w1, R.top + h1)
      {{100 + 6, 50 + 28}, platform::kHtClient},   // one lower, x beyond w4
      {{100 + 3, 50 + 28}, platform::kHtLeft},     // one lower, x = R.left + w4
      {{100 + 7, 50 + 27}, platform::kHtClient},   // one right of the corner
      {{1100 - 6, 50 + 27}, platform::kHtTopRight},
      {{1100 - 7, 50}, platform::kHtClient},  // top bar: no top edge
      {{500, 50}, platform::kHtClient},
      {{100 + 4, 690 - 5}, platform::kHtBottomLeft},
      {{100 + 5, 690 - 5}, platform::kHtClient},  // beside the corner, above h7
      {{100 + 5, 690 - 3}, platform::kHtBottom},
      {{500, 690 - 3}, platform::kHtBottom},
      {{500, 690 - 4}, platform::kHtClient},
      {{1100 - 4, 690 - 5}, platform::kHtBottomRight},
      {{1100 - 3, 400}, platform::kHtRight},
      {{1100 - 4, 400}, platform::kHtClient},
      {{100, 400}, platform::kHtLeft},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameHitTest(c.p, r, kNormal, m), c.zone) << c.p.x << "," << c.p.y;
  for (WindowState s : {kMaximized, kFullFromNormal, kFullFromMaximized})
    EXPECT_EQ(FrameHitTest({100, 50}, r, s, m), platform::kHtClient);
}

TEST(FrameGeometryTest, AsymmetricCornerZones) {
  const FrameMetrics m = Asymmetric();  // w1 10 h1 30, w3 7 h3 28
  const CRect r(0, 0, 500, 400);
  EXPECT_EQ(FrameHitTest({10, 30}, r, kNormal, m), platform::kHtTopLeft);
  EXPECT_EQ(FrameHitTest({10, 31}, r, kNormal, m), platform::kHtClient);
  EXPECT_EQ(FrameHitTest({493, 28}, r, kNormal, m), platform::kHtTopRight);
  EXPECT_EQ(FrameHitTest({493, 29}, r, kNormal, m), platform::kHtClient);
  EXPECT_EQ(FrameHitTest({495, 29}, r, kNormal, m), platform::kHtRight);
}

TEST(FrameGeometryTest, FirstRestoreCentresWithoutTheWorkAreaOrigin) {
  struct Case {
    CRect work;
    int min_w, min_h;
    CRect expected;
  } cases[] = {
      {{0, 0, 1280, 984}, 1000, 640, {140, 172, 1140, 812}},
      {{0, 0, 1281, 985}, 1000, 640, {140, 172, 1140, 812}},  // truncated
      // A panel on the left: the origin is not added.
      {{64, 30, 1344, 1014}, 1000, 640, {140, 172, 1140, 812}},
      // A work area smaller than the minimum: starts at 0, full minimum size.
      {{0, 0, 800, 600}, 1000, 640, {0, 0, 1000, 640}},
      {{0, 0, 999, 700}, 1000, 640, {0, 30, 1000, 670}},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstRestoreRect(c.work, c.min_w, c.min_h), c.expected);
}

TEST(FrameGeometryTest, MinimumSizeIsCappedByTheWorkArea) {
  EXPECT_EQ(MinimumWindowSize({0, 0, 1280, 984}, 1000, 640), CSize(1000, 640));
  EXPECT_EQ(MinimumWindowSize({0, 0, 800, 600}, 1000, 640), CSize(800, 600));
}

TEST(FrameGeometryTest, SizingClampKeepsLeftAndTop) {
  const CSize min(1000, 640);
  struct Case {
    CRect proposed;
    CRect expected;
  } cases[] = {
      {{300, 100, 1000, 800}, {300, 100, 1300, 800}},  // left edge dragged right
      {{0, 0, 900, 900}, {0, 0, 1000, 900}},           // right edge dragged left
      {{10, 400, 1500, 800}, {10, 400, 1500, 1040}},   // top edge dragged down
      {{10, 20, 500, 300}, {10, 20, 1010, 660}},       // corner
      {{10, 20, 1500, 900}, {10, 20, 1500, 900}},      // large enough
  };
  for (const Case& c : cases) EXPECT_EQ(ClampSizingRect(c.proposed, min), c.expected);
  // With a work area smaller than the minimum the work area is the limit.
  EXPECT_EQ(ClampSizingRect({0, 0, 700, 500}, MinimumWindowSize({0, 0, 800, 600}, 1000, 640)),
            CRect(0, 0, 800, 600));
}

TEST(FrameGeometryTest, FullScreenRectangleCoversTheScreen) {
  // Borderless: client area = window.
  EXPECT_EQ(FullScreenRect({140, 172, 1140, 812}, {140, 172, 1140, 812}, {1280, 1024}),
            CRect(0, 0, 1280, 1024));
  // A frame of 2 around the client area lies outside the screen.
  EXPECT_EQ(FullScreenRect({8, 10, 108, 110}, {10, 12, 106, 108}, {1280, 1024}),
            CRect(-2, -2, 1282, 1026));
}

TEST(FrameGeometryTest, TitleBarDoubleClickBand) {
  const FrameMetrics m = Shipped();  // h2 27
  EXPECT_FALSE(IsOnTitleBar(100, 100, m));
  EXPECT_TRUE(IsOnTitleBar(101, 100, m));
  EXPECT_TRUE(IsOnTitleBar(126, 100, m));
  EXPECT_FALSE(IsOnTitleBar(127, 100, m));
}

}  // namespace
}  // namespace gamewindow
