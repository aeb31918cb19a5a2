/*
 * Turns a bitmap's pixels into input areas. Each row is scanned into runs of pixels that take
 * input, and a row identical to the one above extends the rectangles already made instead of
 * adding new ones. Both opaque-area functions share that scan and differ only in the click-through
 * test; ApplyColorKey rewrites the pixels with the keyed test.
 */
#include "platform/shape.h"

#include <cstring>

namespace platform {
namespace {

template <typename ClickThrough>
std::vector<CRect> OpaqueArea(const CBitmap& image, ClickThrough through) {
  std::vector<CRect> out;
  if (image.IsNull()) return out;
  cairo_surface_t* s = image.surface();
  // Flushed before the surface memory is read directly, so any pending drawing is already in it.
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const int w = image.Width();
  const int h = image.Height();
  // Runs of the previous row still open (their index in `out`), to extend
  // them downwards when the next row has exactly the same runs.
  std::vector<size_t> open;
  std::vector<std::pair<int, int>> runs;
  std::vector<std::pair<int, int>> previous;
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = data + static_cast<size_t>(y) * stride;
    runs.clear();
    int x = 0;
    while (x < w) {
      Argb p;
      // Pixels are copied out four bytes at a time, whatever the alignment of the row pointer.
      std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
      if (through(p)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < w) {
        std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
        if (through(p)) break;
        ++x;
      }
      runs.emplace_back(start, x);
    }
    // Three rows that each hold the single run [2, 5) give one rectangle {2, 0, 5, 3}. An empty
    // row never matches, so the next row starts fresh rectangles.
    if (!runs.empty() && runs == previous) {
      for (size_t i : open) out[i].bottom = y + 1;
    } else {
      open.clear();
      for (const auto& [l, r] : runs) {
        open.push_back(out.size());
        out.push_back({l, y, r, y + 1});
      }
    }
    previous.swap(runs);
  }
  return out;
}

}  // namespace

bool IsClickThroughAlpha(Argb pixel) {
  return AlphaOf(pixel) == 0;
}

bool IsClickThroughKeyed(Argb pixel, Color key) {
  // Only fully opaque pixels are compared with the key; a half-transparent pixel of that colour
  // still takes input.
  return AlphaOf(pixel) == 0 || (AlphaOf(pixel) == 0xFF && ColorOf(pixel) == key);
}

std::vector<CRect> OpaqueAreaFromAlpha(const CBitmap& image) {
  return OpaqueArea(image, [](Argb p) { return IsClickThroughAlpha(p); });
}

std::vector<CRect> OpaqueAreaFromColorKey(const CBitmap& image, Color key) {
  return OpaqueArea(image, [key](Argb p) { return IsClickThroughKeyed(p, key); });
}

void ApplyColorKey(CBitmap& image, Color key) {
  if (image.IsNull()) return;
  cairo_surface_t* s = image.surface();
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < image.Height(); ++y) {
    unsigned char* row = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < image.Width(); ++x) {
      Argb p;
      std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
      // Setting the top byte makes the pixel opaque; click-through pixels become all zero.
      p = IsClickThroughKeyed(p, key) ? 0u : (p | 0xFF000000u);
      std::memcpy(row + static_cast<size_t>(x) * 4, &p, 4);
    }
  }
  // Marks the surface as changed after its memory was written directly.
  cairo_surface_mark_dirty(s);
}

}  // namespace platform
