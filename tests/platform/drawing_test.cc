// Bitmaps, the drawing context and the click-through shapes, checked by
// pixels.

#include <gtest/gtest.h>

#include "platform/dc.h"
#include "platform/headless/session.h"
#include "platform/shape.h"
#include "tests/platform/test_images.h"

namespace platform {
namespace {

using platform_test::EncodePng;
using platform_test::Quadrants;

// Opaque ARGB words, with alpha in the top byte and then red, green and blue. The tests expect
// Quadrants images to hold kRed top-left, kGreen top-right, kBlue bottom-left and kWhite
// bottom-right.
constexpr Argb kRed = 0xFFFF0000u;
constexpr Argb kGreen = 0xFF00FF00u;
constexpr Argb kBlue = 0xFF0000FFu;
constexpr Argb kWhite = 0xFFFFFFFFu;

TEST(Geometry, RectEdgesAndColours) {
  // CRect takes left, top, right, bottom. So the width is 30 - 10 = 20, the height is 60 - 20 =
  // 40, and the right and bottom edges are exclusive.
  const CRect r(10, 20, 30, 60);
  EXPECT_EQ(r.Width(), 20);
  EXPECT_EQ(r.Height(), 40);
  EXPECT_TRUE(r.PtInRect({10, 20}));
  EXPECT_FALSE(r.PtInRect({30, 20}));  // right and bottom are outside
  EXPECT_FALSE(r.PtInRect({10, 60}));
  // The intersection takes the larger left and top and the smaller right and bottom:
  // max(10,25)=25, max(20,0)=20, min(30,100)=30, min(60,25)=25.
  EXPECT_EQ(r.Intersect(CRect(25, 0, 100, 25)), CRect(25, 20, 30, 25));
  // Zero width (left equals right, both 5) makes a rectangle empty whatever its height.
  EXPECT_TRUE(CRect(5, 5, 5, 9).IsRectEmpty());
  // RGB packs red into the low byte: 32*65536 + 128*256 + 255 = 2130175.
  EXPECT_EQ(RGB(255, 128, 32), 2130175u);  // the update dialog's status colour
  EXPECT_EQ(RGB(255, 255, 250), 16449535u);
  // OpaqueArgb moves red up to bits 16..23 and sets alpha to 0xFF, so RGB(1, 2, 3) becomes
  // 0xFF010203.
  EXPECT_EQ(OpaqueArgb(RGB(1, 2, 3)), 0xFF010203u);
}

TEST(Bitmap, DecodesPngAndKeepsPixels) {
  const CBitmap source = Quadrants(8, 6);
  CBitmap decoded;
  ASSERT_TRUE(decoded.LoadPng(EncodePng(source)));
  EXPECT_EQ(decoded.Size(), CSize(8, 6));
  EXPECT_EQ(decoded.GetPixel(0, 0), kRed);
  EXPECT_EQ(decoded.GetPixel(7, 0), kGreen);
  EXPECT_EQ(decoded.GetPixel(0, 5), kBlue);
  EXPECT_EQ(decoded.GetPixel(7, 5), kWhite);
  // A read past the right edge returns 0 instead of failing; x = 8 is one past the last column of
  // a bitmap 8 wide.
  EXPECT_EQ(decoded.GetPixel(8, 0), 0u);  // outside
}

TEST(Bitmap, DecodesAlphaPremultiplied) {
  CBitmap half;
  ASSERT_TRUE(half.Create(2, 1));
  // 0x80 in the red byte is 255 scaled by alpha 128/255, the premultiplied form.
  half.SetPixel(0, 0, 0x80800000u);  // red at alpha 128, premultiplied
  CBitmap decoded;
  ASSERT_TRUE(decoded.LoadPng(EncodePng(half)));
  // Only the alpha byte is compared for the half-transparent pixel.
  EXPECT_EQ(AlphaOf(decoded.GetPixel(0, 0)), 0x80);
  // Pixels never set after Create stay 0, so the second pixel comes back fully transparent.
  EXPECT_EQ(decoded.GetPixel(1, 0), 0u);
}

TEST(Bitmap, RejectsBytesThatAreNotPng) {
  CBitmap b;
  const std::vector<uint8_t> junk = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  EXPECT_FALSE(b.LoadPng(junk));
  // A failed load leaves the bitmap null, not partly filled.
  EXPECT_TRUE(b.IsNull());
  std::vector<uint8_t> cut = EncodePng(Quadrants(4, 4));
  // Keeping half the encoded bytes cuts the stream off partway through.
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(b.LoadPng(cut));
  EXPECT_FALSE(b.LoadPng({}));
}

TEST(Bitmap, CutCopiesARectangle) {
  const CBitmap sheet = Quadrants(8, 8);
  // FromXYWH(3, 3, 2, 2) is CRect(3, 3, 5, 5). The quadrants of an 8×8 sheet meet at 4, so each of
  // the four pixels comes from a different quadrant.
  const CBitmap piece = sheet.Cut(CRect::FromXYWH(3, 3, 2, 2));
  ASSERT_EQ(piece.Size(), CSize(2, 2));
  EXPECT_EQ(piece.GetPixel(0, 0), kRed);
  EXPECT_EQ(piece.GetPixel(1, 0), kGreen);
  EXPECT_EQ(piece.GetPixel(0, 1), kBlue);
  EXPECT_EQ(piece.GetPixel(1, 1), kWhite);
  // A rectangle of zero width yields a null bitmap.
  EXPECT_TRUE(sheet.Cut(CRect(2, 2, 2, 5)).IsNull());
}

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from a fresh 40×30 opaque black canvas, so every pixel left undrawn reads
    // 0xFF000000.
    ASSERT_TRUE(canvas_.Create(40, 30));
    canvas_.Fill(0xFF000000u);
  }
  CBitmap canvas_;
};

TEST_F(CanvasTest, BitBltCopiesOneToOneIncludingPartialSource) {
  const CBitmap src = Quadrants(8, 8);
  {
    CDC dc(canvas_);
    // Source columns 2..5 map to destination columns 10..13. Columns 2 and 3 lie left of the 8×8
    // split at 4, so destination columns 10 and 11 get the left quadrants and 12 and 13 the right.
    // Rows map the same way.
    dc.BitBlt(10, 5, 4, 4, src, 2, 2);  // the 4×4 around the centre
  }
  EXPECT_EQ(canvas_.GetPixel(10, 5), kRed);
  EXPECT_EQ(canvas_.GetPixel(13, 5), kGreen);
  EXPECT_EQ(canvas_.GetPixel(10, 8), kBlue);
  EXPECT_EQ(canvas_.GetPixel(13, 8), kWhite);
  EXPECT_EQ(canvas_.GetPixel(14, 5), 0xFF000000u);  // nothing outside the rectangle
  EXPECT_EQ(canvas_.GetPixel(9, 5), 0xFF000000u);
}

TEST_F(CanvasTest, StretchBltScalesWithCrispPixels) {
  CBitmap src;
  ASSERT_TRUE(src.Create(2, 1));
  src.SetPixel(0, 0, kRed);
  src.SetPixel(1, 0, kBlue);
  {
    CDC dc(canvas_);
    // Scaling 2×1 to 20×10 gives each source pixel a 10×10 block, so x 0..9 is red and x 10..19 is
    // blue. The checks at x 9 and 10 show no blended colour at the seam.
    dc.StretchBlt(0, 0, 20, 10, src, 0, 0, 2, 1);  // like a frame bar stretched
  }
  for (int x : {0, 5, 9}) EXPECT_EQ(canvas_.GetPixel(x, 4), kRed) << x;
  for (int x : {10, 15, 19}) EXPECT_EQ(canvas_.GetPixel(x, 9), kBlue) << x;
  EXPECT_EQ(canvas_.GetPixel(20, 0), 0xFF000000u);
  EXPECT_EQ(canvas_.GetPixel(0, 10), 0xFF000000u);
}

TEST_F(CanvasTest, BitBltReplacesButAlphaBlendComposes) {
  CBitmap clear;
  ASSERT_TRUE(clear.Create(4, 4));  // fully transparent
  CDC dc(canvas_);
  // Source-over with alpha-0 source pixels leaves the destination unchanged.
  dc.AlphaBlend(0, 0, clear);
  EXPECT_EQ(canvas_.GetPixel(1, 1), 0xFF000000u);  // source-over left it black
  dc.BitBlt(0, 0, clear);
  EXPECT_EQ(canvas_.GetPixel(1, 1), 0u);  // a copy replaces
}

TEST_F(CanvasTest, FillAndFrame) {
  {
    CDC dc(canvas_);
    dc.FillSolidRect(CRect(0, 0, 10, 10), RGB(11, 11, 4));
    // FrameRect draws only the one-pixel border. (20,10) and (29,19) are opposite corners of it,
    // and the centre stays black.
    dc.FrameRect(CRect(20, 10, 30, 20), RGB(255, 0, 0));
  }
  EXPECT_EQ(canvas_.GetPixel(9, 9), OpaqueArgb(RGB(11, 11, 4)));
  EXPECT_EQ(canvas_.GetPixel(10, 10), 0xFF000000u);
  EXPECT_EQ(canvas_.GetPixel(20, 10), kRed);
  EXPECT_EQ(canvas_.GetPixel(29, 19), kRed);
  EXPECT_EQ(canvas_.GetPixel(25, 15), 0xFF000000u);
}

// The loops are half-open, like CRect's right and bottom edges. Pixels outside the bitmap read as
// 0, so they never match an opaque value.
int CountPixels(const CBitmap& b, const CRect& area, Argb value) {
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) n += b.GetPixel(x, y) == value;
  return n;
}

TEST(Text, TransparentTextDrawsInItsColourOnly) {
  CBitmap canvas;
  ASSERT_TRUE(canvas.Create(200, 60));
  canvas.Fill(OpaqueArgb(RGB(0, 0, 255)));
  const Color orange = RGB(255, 128, 32);
  {
    CDC dc(canvas);
    dc.SelectFont(CFont::DefaultGui(kFwBold, 24));
    dc.SetBkMode(kTransparent);
    dc.SetTextColor(orange);
    dc.TextOut(10, 10, "HIT 25%");
  }
  // Solid strokes are exactly the text colour; the background stays where
  // there is no text.
  EXPECT_GT(CountPixels(canvas, CRect(0, 0, 200, 60), OpaqueArgb(orange)), 40);
  // Rows 0..7 lie above the text origin at y = 10. All 200*8 = 1600 of them must keep the blue
  // fill, because transparent mode paints no box.
  EXPECT_EQ(CountPixels(canvas, CRect(0, 0, 200, 8), OpaqueArgb(RGB(0, 0, 255))), 200 * 8);
}

TEST(Text, OpaqueBackgroundAndCentring) {
  CBitmap canvas;
  ASSERT_TRUE(canvas.Create(200, 60));
  canvas.Fill(0xFF000000u);
  CDC dc(canvas);
  dc.SelectFont(CFont::DefaultGui(kFwBold, 20));
  dc.SetBkMode(kOpaque);
  dc.SetBkColor(RGB(0, 0, 0xFE));
  dc.SetTextColor(RGB(255, 255, 255));
  const CSize extent = dc.GetTextExtent("40%");
  ASSERT_GT(extent.cx, 10);
  ASSERT_GT(extent.cy, 10);
  dc.DrawText("40%", CRect(0, 0, 200, 60), kDtCenter | kDtVCenter | kDtSingleLine);
  // The background box lies centred: its corners are background colour.
  const int left = (200 - extent.cx) / 2;
  const int top = (60 - extent.cy) / 2;
  EXPECT_EQ(canvas.GetPixel(left, top), OpaqueArgb(RGB(0, 0, 0xFE)));
  // One column left of the box stays black: opaque mode fills only the text's box, not the whole
  // target rectangle.
  EXPECT_EQ(canvas.GetPixel(left - 1, top), 0xFF000000u);
  EXPECT_GT(CountPixels(canvas, CRect(0, 0, 200, 60), 0xFFFFFFFFu), 20);
}

TEST(Shape, ClickThroughRules) {
  struct Case {
    Argb pixel;
    bool alpha_through;
    bool keyed_through;  // key = white
  } cases[] = {
      {0x00000000u, true, true},   {0x01010101u, false, false}, {0xFFFFFFFFu, false, true},
      {0xFFFFFFFEu, false, false}, {0x80808080u, false, false}, {0xFF000000u, false, false},
  };
  // Alpha click-through needs alpha 0 exactly; 0x01010101, with alpha 1, already catches clicks.
  // The keyed rule also passes an opaque pixel equal to the white key, but not 0xFFFFFFFE, which
  // is one blue step away.
  for (const Case& c : cases) {
    EXPECT_EQ(IsClickThroughAlpha(c.pixel), c.alpha_through) << std::hex << c.pixel;
    EXPECT_EQ(IsClickThroughKeyed(c.pixel, RGB(255, 255, 255)), c.keyed_through)
        << std::hex << c.pixel;
  }
}

TEST(Shape, OpaqueAreaMergesAlikeRows) {
  CBitmap b;
  ASSERT_TRUE(b.Create(10, 6));
  // Rows 1..3: x 2..4 and 7..8 opaque; row 5: all opaque.
  for (int y = 1; y <= 3; ++y) {
    for (int x : {2, 3, 4, 7, 8}) b.SetPixel(x, y, 0xFF123456u);
  }
  for (int x = 0; x < 10; ++x) b.SetPixel(x, 5, 0x10101010u);
  // Any nonzero alpha counts as opaque, even 0x10. Each row splits into runs, and identical runs
  // in consecutive rows merge: rows 1..3 at x 2..4 become CRect(2,1,5,4). The results list top to
  // bottom, then left to right.
  const std::vector<CRect> area = OpaqueAreaFromAlpha(b);
  const std::vector<CRect> expected = {CRect(2, 1, 5, 4), CRect(7, 1, 9, 4), CRect(0, 5, 10, 6)};
  EXPECT_EQ(area, expected);
}

TEST(Shape, ColourKeyedAreaAndImage) {
  CBitmap b = Quadrants(4, 2);  // top: red red green green; bottom: blue blue white white
  // With a white key, the white bottom-right pair is cut out. The top row stays one run, x 0..4,
  // and the bottom row keeps x 0..2.
  EXPECT_EQ(OpaqueAreaFromColorKey(b, RGB(255, 255, 255)),
            (std::vector<CRect>{CRect(0, 0, 4, 1), CRect(0, 1, 2, 2)}));
  // Pixels of the key colour become 0 (transparent); all others stay as they were.
  ApplyColorKey(b, RGB(0, 255, 0));
  EXPECT_EQ(b.GetPixel(2, 0), 0u);
  EXPECT_EQ(b.GetPixel(0, 0), kRed);
  // The green pair is now transparent, so the top row keeps x 0..2 and the bottom row spans its
  // full width.
  EXPECT_EQ(OpaqueAreaFromAlpha(b), (std::vector<CRect>{CRect(0, 0, 2, 1), CRect(0, 1, 4, 2)}));
}

}  // namespace
}  // namespace platform
