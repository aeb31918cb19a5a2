#pragma once
// Points, sizes, rectangles and colours as the screens use them: integer
// pixels, rectangles as left/top/right/bottom with right and bottom
// exclusive, colours as 0x00BBGGRR.

#include <algorithm>
#include <cstdint>

namespace platform {

struct CSize {
  int cx = 0;
  int cy = 0;
  constexpr CSize() = default;
  constexpr CSize(int w, int h) : cx(w), cy(h) {}
  friend constexpr bool operator==(const CSize&, const CSize&) = default;
};

struct CPoint {
  int x = 0;
  int y = 0;
  constexpr CPoint() = default;
  constexpr CPoint(int px, int py) : x(px), y(py) {}
  constexpr CPoint operator+(const CPoint& o) const { return {x + o.x, y + o.y}; }
  constexpr CPoint operator-(const CPoint& o) const { return {x - o.x, y - o.y}; }
  constexpr CPoint& operator+=(const CPoint& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  friend constexpr bool operator==(const CPoint&, const CPoint&) = default;
};

struct CRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  constexpr CRect() = default;
  constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  constexpr CRect(CPoint origin, CSize size)
      : left(origin.x), top(origin.y), right(origin.x + size.cx), bottom(origin.y + size.cy) {}
  // From a position and a size (the x, y, width, height form).
  static constexpr CRect FromXYWH(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }

  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr CSize Size() const { return {Width(), Height()}; }
  constexpr CPoint TopLeft() const { return {left, top}; }
  constexpr CPoint BottomRight() const { return {right, bottom}; }
  constexpr CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
  // True when the rectangle has no area.
  constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
  // Left and top edges are inside, right and bottom are not.
  constexpr bool PtInRect(CPoint p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  constexpr void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  constexpr void OffsetRect(CPoint d) { OffsetRect(d.x, d.y); }
  constexpr void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  constexpr void DeflateRect(int dx, int dy) {
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
  }
  constexpr void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy); }
  // Intersection; an empty result is (0, 0, 0, 0).
  constexpr CRect Intersect(const CRect& o) const {
    CRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
            std::min(bottom, o.bottom)};
    return r.IsRectEmpty() ? CRect{} : r;
  }
  friend constexpr bool operator==(const CRect&, const CRect&) = default;
};

// 0x00BBGGRR.
using Color = uint32_t;

constexpr Color RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<Color>(r) | (static_cast<Color>(g) << 8) | (static_cast<Color>(b) << 16);
}
constexpr uint8_t GetRValue(Color c) {
  return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t GetGValue(Color c) {
  return static_cast<uint8_t>((c >> 8) & 0xFF);
}
constexpr uint8_t GetBValue(Color c) {
  return static_cast<uint8_t>((c >> 16) & 0xFF);
}

// A pixel as Cairo stores it: 0xAARRGGBB, colour premultiplied by alpha.
using Argb = uint32_t;
// The opaque pixel of a colour.
constexpr Argb OpaqueArgb(Color c) {
  return 0xFF000000u | (static_cast<Argb>(GetRValue(c)) << 16) |
         (static_cast<Argb>(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr uint8_t AlphaOf(Argb p) {
  return static_cast<uint8_t>(p >> 24);
}
// The colour of a pixel, alpha dropped (premultiplied channels as stored).
constexpr Color ColorOf(Argb p) {
  return RGB(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
}

}  // namespace platform
