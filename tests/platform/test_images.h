#pragma once
// Small images for the platform tests, made with Cairo.

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "platform/bitmap.h"

namespace platform_test {

// A bitmap of w×h with four opaque quadrants: red, green / blue, white.
inline platform::CBitmap Quadrants(int w, int h) {
  platform::CBitmap b;
  b.Create(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool right = x >= w / 2;
      const bool bottom = y >= h / 2;
      platform::Argb p =
          !bottom ? (right ? 0xFF00FF00u : 0xFFFF0000u) : (right ? 0xFFFFFFFFu : 0xFF0000FFu);
      b.SetPixel(x, y, p);
    }
  }
  return b;
}

// A bitmap of w×h filled with one opaque colour.
inline platform::CBitmap Solid(int w, int h, platform::Color color) {
  platform::CBitmap b;
  b.Create(w, h);
  b.Fill(platform::OpaqueArgb(color));
  return b;
}

inline cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The bitmap encoded as PNG.
inline std::vector<uint8_t> EncodePng(const platform::CBitmap& b) {
  std::vector<uint8_t> out;
  cairo_surface_write_to_png_stream(b.surface(), AppendPng, &out);
  return out;
}

}  // namespace platform_test
