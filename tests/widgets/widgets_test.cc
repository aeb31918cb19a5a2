// The skinned button and the tiled progress bar on a display-free dialog.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/session.h"
#include "widgets/progress_ctrl_st.h"
#include "widgets/skin_button.h"

namespace widgets {
namespace {

using platform::Argb;
using platform::CBitmap;
using platform::CDialog;
using platform::CPoint;
using platform::CRect;
using platform::OpaqueArgb;
using platform::RGB;
using platform::headless::Session;

constexpr platform::Color kRed = RGB(255, 0, 0);
constexpr platform::Color kGreen = RGB(0, 255, 0);
constexpr platform::Color kBlue = RGB(0, 0, 255);
// A colour unlike the white dialog and the fills, so unfilled bar pixels can be told apart from
// filled ones.
constexpr platform::Color kBack = RGB(11, 11, 4);

// Returns an opaque w by h bitmap of one colour, used as button images and progress tiles.
CBitmap Solid(int w, int h, platform::Color color) {
  CBitmap b;
  b.Create(w, h);
  b.Fill(OpaqueArgb(color));
  return b;
}

// Records every command id the dialog receives, so tests can check which clicks reached the
// parent; returning true marks the command handled.
class CommandDialog : public CDialog {
 public:
  std::vector<int> commands;
  bool OnCommand(int id) override {
    commands.push_back(id);
    return true;
  }
};

class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dlg_.SetBackgroundColor(RGB(255, 255, 255));
    dlg_.MoveWindow(CRect(100, 100, 400, 300));
    ASSERT_TRUE(dlg_.Create(true));
  }
  // Renders the whole dialog and reads one pixel in dialog coordinates, so each call reflects the
  // current widget state.
  Argb PixelAt(CPoint p) { return session_.Render(dlg_).GetPixel(p.x, p.y); }

  Session session_;
  CommandDialog dlg_;
};

// ---- CxSkinButton ----

class SkinButtonTest : public WidgetsTest {
 protected:
  void SetUp() override {
    WidgetsTest::SetUp();
    // The button covers x 10 to 49 and y 10 to 29 of the dialog and sends command 352 when
    // clicked.
    ASSERT_TRUE(button_.Create(&dlg_, CRect::FromXYWH(10, 10, 40, 20), 352));
    // As the tests below show, red is drawn at rest, green while pushed and blue under the
    // pointer.
    button_.SetImages(Solid(40, 20, kRed), Solid(40, 20, kGreen), Solid(40, 20, kBlue));
  }
  static constexpr CPoint kInside{20, 20};
  // kInside lies on the button; kOutside lies in the dialog but off the button.
  static constexpr CPoint kOutside{150, 150};
  CxSkinButton button_;
};

TEST_F(SkinButtonTest, ImagesFollowHoverAndPushedLook) {
  EXPECT_EQ(PixelAt(kInside), OpaqueArgb(kRed));
  session_.MouseMove(dlg_, kInside);
  EXPECT_TRUE(button_.IsHover());
  EXPECT_EQ(PixelAt(kInside), OpaqueArgb(kBlue));
  session_.PointerLeaves(dlg_);
  EXPECT_FALSE(button_.IsHover());
  EXPECT_EQ(PixelAt(kInside), OpaqueArgb(kRed));

  // A press shows the down image; dragged off and back on it toggles.
  session_.MouseMove(dlg_, kInside);
  session_.LButtonDown(dlg_, kInside);
  EXPECT_TRUE(button_.GetState());
  EXPECT_EQ(PixelAt(kInside), OpaqueArgb(kGreen));
  // Dragging off with the left button held drops the pushed look without ending the press; coming
  // back restores it.
  session_.MouseMove(dlg_, kOutside, platform::kMkLButton);
  EXPECT_FALSE(button_.GetState());
  EXPECT_EQ(PixelAt(kInside), OpaqueArgb(kRed));
  session_.MouseMove(dlg_, kInside, platform::kMkLButton);
  EXPECT_TRUE(button_.GetState());
  session_.LButtonUp(dlg_, kInside);
  // Only a release over the button reaches the dialog, as command 352.
  EXPECT_EQ(dlg_.commands, std::vector<int>{352});
  EXPECT_FALSE(button_.IsPressed());
}

TEST_F(SkinButtonTest, AddressOpenedOnPressEvenWhenReleasedElsewhere) {
  // Semicolons in the query are stored as ampersands.
  button_.SetLinkUrl("http://127.0.0.1/pay?a=1;b=2;c=3");
  EXPECT_EQ(button_.GetLinkUrl(), "http://127.0.0.1/pay?a=1&b=2&c=3");
  session_.MouseMove(dlg_, kInside);
  session_.LButtonDown(dlg_, kInside);
  // The address opens on the press itself, before any release.
  EXPECT_EQ(session_.backend().opened_addresses(),
            std::vector<std::string>{"http://127.0.0.1/pay?a=1&b=2&c=3"});
  session_.MouseMove(dlg_, kOutside, platform::kMkLButton);
  session_.LButtonUp(dlg_, kOutside);
  EXPECT_TRUE(dlg_.commands.empty());  // released off the button: no click
}

TEST_F(SkinButtonTest, OnlyWebAddressesAreOpened) {
  // A local path, a file URL and a script URL are all refused; only web schemes open, matched in
  // any letter case.
  for (const char* url : {"/usr/bin/xterm", "file:///etc/passwd", "javascript:x"}) {
    button_.SetLinkUrl(url);
    session_.Click(dlg_, kInside);
  }
  EXPECT_TRUE(session_.backend().opened_addresses().empty());
  EXPECT_EQ(dlg_.commands.size(), 3u);  // the clicks themselves still count
  EXPECT_TRUE(CxSkinButton::IsOpenableAddress("HTTPS://example.test/"));
}

TEST_F(SkinButtonTest, NoImagesPaintButtonFaceAndDisabledUsesNormalImage) {
  CxSkinButton plain;
  ASSERT_TRUE(plain.Create(&dlg_, CRect::FromXYWH(100, 10, 30, 20), 353));
  // With no images the button paints the default face colour; a disabled button with images keeps
  // its normal image.
  EXPECT_EQ(PixelAt({101, 11}), OpaqueArgb(platform::kDefaultFaceColor));
  button_.EnableWindow(false);
  EXPECT_EQ(PixelAt({11, 11}), OpaqueArgb(kRed));
}

TEST_F(SkinButtonTest, BlinkHidesFirstThenShowsAndStopRestoresCaption) {
  button_.SetWindowText("活动");
  button_.SetBlink(true);
  EXPECT_EQ(button_.GetWindowText(), "活动");
  // Each 500 ms tick toggles the caption between blank and the saved text.
  session_.AdvanceTime(500);
  EXPECT_EQ(button_.GetWindowText(), "");  // first tick hides
  session_.AdvanceTime(500);
  EXPECT_EQ(button_.GetWindowText(), "活动");
  session_.AdvanceTime(500);
  EXPECT_EQ(button_.GetWindowText(), "");
  button_.SetBlink(false);
  EXPECT_EQ(button_.GetWindowText(), "活动");
  EXPECT_FALSE(button_.IsBlinking());
  session_.AdvanceTime(2000);  // the timer is gone
  EXPECT_EQ(button_.GetWindowText(), "活动");

  // Started again while hidden: the saved caption comes back first, so the
  // restart saves the real one, not the blank.
  button_.SetBlink(true);
  session_.AdvanceTime(500);
  button_.SetBlink(true);
  EXPECT_EQ(button_.GetWindowText(), "活动");
  session_.AdvanceTime(500);
  button_.SetBlink(false);
  EXPECT_EQ(button_.GetWindowText(), "活动");
}

// ---- CProgressCtrlST ----

class ProgressTest : public WidgetsTest {
 protected:
  void SetUp() override {
    WidgetsTest::SetUp();
    // Inner width 200 after the one-pixel shrink on each side.
    ASSERT_TRUE(bar_.Create(&dlg_, CRect::FromXYWH(20, 40, 202, 18), 350));
    // With the static edge cleared, the inner rectangle is x 21 to 220 and y 41 to 56, as the
    // pixel tests expect.
    bar_.ModifyStyleEx(platform::kWsExStaticEdge, 0);
    bar_.SetBkColor(kBack);
  }
  CProgressCtrlST bar_;
};

TEST_F(ProgressTest, StepItWrapsPastUpper) {
  bar_.SetRange(0, 100);
  bar_.SetStep(10);
  bar_.SetPos(100);
  // Stepping past the upper bound wraps: 100 + 10 = 110 becomes 10, keeping the excess rather than
  // restarting at 0.
  bar_.StepIt();
  EXPECT_EQ(bar_.GetPos(), 10);
  EXPECT_EQ(bar_.CProgressCtrl::GetPos(), 10);  // the plain bar agrees
  // SetPos clamps instead of wrapping: 250 becomes 100 and -5 becomes 0.
  bar_.SetPos(250);
  EXPECT_EQ(bar_.GetPos(), 100);
  bar_.SetPos(-5);
  EXPECT_EQ(bar_.GetPos(), 0);

  bar_.SetRange(0, 1000);
  bar_.SetStep(250);
  for (int i = 0; i < 4; ++i) bar_.StepIt();
  EXPECT_EQ(bar_.GetPos(), 1000);
  bar_.StepIt();
  // 1000 + 250 = 1250 wraps to 250, the same rule as above.
  EXPECT_EQ(bar_.GetPos(), 250);

  // With equal bounds Percent still returns a value, here 0.
  bar_.SetRange(7, 7);  // equal bounds: the percentage stays finite
  bar_.SetPos(7);
  EXPECT_EQ(bar_.Percent(), 0);
}

TEST_F(ProgressTest, QuarterFillIsFiftyPixelsOfTiles) {
  // A 30 x 4 tile: red, with a green first column, so the repeats show.
  CBitmap tile = Solid(30, 4, kRed);
  for (int y = 0; y < 4; ++y) tile.SetPixel(0, y, OpaqueArgb(kGreen));
  ASSERT_EQ(bar_.SetFillBitmap(std::move(tile), true), 0);
  bar_.SetRange(0, 1000);
  bar_.SetPos(250);
  // 250 of 0 to 1000 is 25 percent, and 25 percent of the 200-pixel inner width is 50 filled
  // columns, left to left + 49.
  EXPECT_EQ(bar_.Percent(), 25);

  const CBitmap shot = session_.Render(dlg_);
  const int left = 21, top = 41, row = 45;                     // inner rectangle of the bar
  EXPECT_EQ(shot.GetPixel(left - 1, row), OpaqueArgb(kBack));  // shrink edge: background
  EXPECT_EQ(shot.GetPixel(left, row), OpaqueArgb(kGreen));     // tile 1
  EXPECT_EQ(shot.GetPixel(left + 1, row), OpaqueArgb(kRed));
  // Tiles repeat every 30 columns, so column left + 30 starts the second tile with its green
  // column.
  EXPECT_EQ(shot.GetPixel(left + 30, row), OpaqueArgb(kGreen));  // tile 2
  EXPECT_EQ(shot.GetPixel(left + 49, row), OpaqueArgb(kRed));    // last filled column
  EXPECT_EQ(shot.GetPixel(left + 50, row), OpaqueArgb(kBack));   // unfilled
  // Rows below the 4-pixel tile are tiled too.
  EXPECT_EQ(shot.GetPixel(left + 5, top + 5), OpaqueArgb(kRed));
  // The 4-row tile repeats down all 16 inner rows.
  EXPECT_EQ(shot.GetPixel(left + 5, top + 15), OpaqueArgb(kRed));
  EXPECT_EQ(shot.GetPixel(left + 5, top + 16), OpaqueArgb(kBack));  // bottom shrink edge
}

TEST_F(ProgressTest, PercentTextDrawnInItsColour) {
  // A solid blue fill at half position; the percent text then uses a near-white colour that
  // neither the fill nor the backgrounds contain.
  ASSERT_EQ(bar_.SetFillBitmap(Solid(8, 8, kBlue), false), 0);
  bar_.SetRange(0, 1000);
  bar_.SetPos(500);
  const CBitmap before = session_.Render(dlg_);
  bar_.SetPercentColor(RGB(255, 255, 250));
  bar_.ShowPercent(true);
  const CBitmap after = session_.Render(dlg_);
  int changed = 0, text_coloured = 0;
  // Scans the bar's whole outer rectangle, counting pixels that changed and pixels in the text
  // colour.
  for (int y = 40; y < 58; ++y)
    for (int x = 20; x < 222; ++x) {
      if (before.GetPixel(x, y) != after.GetPixel(x, y)) ++changed;
      if (after.GetPixel(x, y) == OpaqueArgb(RGB(255, 255, 250))) ++text_coloured;
    }
  EXPECT_GT(changed, 10);  // "50%" drawn over the middle
  EXPECT_GT(text_coloured, 3);
}

TEST_F(ProgressTest, WithoutBitmapThePlainBarPaints) {
  bar_.SetRange(0, 100);
  bar_.SetPos(50);
  ASSERT_EQ(bar_.SetFillBitmap(Solid(8, 8, kBlue), false), 0);
  // An empty bitmap removes the fill, so the plain progress bar paints and the blue fill set just
  // before is gone.
  ASSERT_EQ(bar_.SetFillBitmap(CBitmap(), true), 0);
  EXPECT_FALSE(bar_.HasFillBitmap());
  EXPECT_NE(PixelAt({30, 48}), OpaqueArgb(kBlue));
}

}  // namespace
}  // namespace widgets
