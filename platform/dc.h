#pragma once
// The drawing context handed to OnPaint: a Cairo context in pixel units of
// the window's client area (origin top left), with GDI-like operations.
//
// Copies: BitBlt and StretchBlt replace the destination pixels with the
// source's (alpha included; on an opaque window the alpha is dropped);
// StretchBlt scales with nearest-neighbour sampling, so pixels stay crisp.
// AlphaBlend draws source-over (premultiplied), for images with alpha.
// Text: UTF-8, drawn through Pango with the selected font in the text
// colour; with an opaque background mode the text's box is first filled with
// the background colour.
//
// Thread: the thread that paints (the user-interface thread).

#include <cairo.h>

#include <string_view>

#include "platform/bitmap.h"
#include "platform/font.h"
#include "platform/geometry.h"

namespace platform {

enum BkMode { kTransparent = 1, kOpaque = 2 };

// DrawText format flags.
inline constexpr unsigned kDtLeft = 0x0;
inline constexpr unsigned kDtCenter = 0x1;
inline constexpr unsigned kDtRight = 0x2;
inline constexpr unsigned kDtVCenter = 0x4;
inline constexpr unsigned kDtBottom = 0x8;
inline constexpr unsigned kDtSingleLine = 0x20;
inline constexpr unsigned kDtNoClip = 0x100;

class CDC {
 public:
  // Draws on a Cairo context the caller owns.
  explicit CDC(cairo_t* cr);
  // Draws into a bitmap (an off-screen surface); the bitmap must outlive the
  // context.
  explicit CDC(CBitmap& target);
  ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  cairo_t* cairo() const { return cr_; }

  // ---- copies ----
  // Copies src's (sx, sy, w, h) to (x, y) 1:1.
  void BitBlt(int x, int y, int w, int h, const CBitmap& src, int sx, int sy);
  void BitBlt(int x, int y, const CBitmap& src) {
    BitBlt(x, y, src.Width(), src.Height(), src, 0, 0);
  }
  // Copies src's (sx, sy, sw, sh) into (x, y, w, h), scaled.
  void StretchBlt(int x, int y, int w, int h, const CBitmap& src, int sx, int sy, int sw, int sh);
  void StretchBlt(const CRect& dst, const CBitmap& src) {
    StretchBlt(dst.left, dst.top, dst.Width(), dst.Height(), src, 0, 0, src.Width(), src.Height());
  }
  // Draws src's (sx, sy, sw, sh) into (x, y, w, h), scaled, source-over.
  void AlphaBlend(int x, int y, int w, int h, const CBitmap& src, int sx, int sy, int sw, int sh);
  void AlphaBlend(int x, int y, const CBitmap& src) {
    AlphaBlend(x, y, src.Width(), src.Height(), src, 0, 0, src.Width(), src.Height());
  }

  // ---- shapes ----
  void FillSolidRect(const CRect& rect, Color color);
  // A one-pixel frame just inside the rectangle.
  void FrameRect(const CRect& rect, Color color);
  // Makes the rectangle fully transparent (for per-pixel-alpha surfaces).
  void ClearRect(const CRect& rect);

  // ---- text ----
  Color SetTextColor(Color color);
  Color SetBkColor(Color color);
  int SetBkMode(int mode);
  Color GetTextColor() const { return text_color_; }
  // Returns the previous font.
  CFont SelectFont(const CFont& font);
  const CFont& GetFont() const { return font_; }
  // One line of text with its top-left corner at (x, y).
  void TextOut(int x, int y, std::string_view text);
  // Text placed in a rectangle per kDt... flags; clipped to it unless
  // kDtNoClip.
  void DrawText(std::string_view text, const CRect& rect, unsigned format);
  // The size one line of text takes with the selected font.
  CSize GetTextExtent(std::string_view text);

  // ---- state ----
  // SaveDC/RestoreDC pair (clip and origin).
  void SaveDC();
  void RestoreDC();
  // Narrows the clip to a rectangle (current coordinates).
  void IntersectClipRect(const CRect& rect);
  // Moves the origin by (dx, dy).
  void OffsetViewportOrg(int dx, int dy);

 private:
  void SetSourceColor(Color c);

  cairo_t* cr_ = nullptr;
  bool owns_cr_ = false;
  Color text_color_ = 0;
  Color bk_color_ = RGB(255, 255, 255);
  int bk_mode_ = kOpaque;
  CFont font_;
};

}  // namespace platform
