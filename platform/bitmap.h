#pragma once
// A bitmap image: a Cairo ARGB32 surface (premultiplied alpha, 0xAARRGGBB
// per pixel in native byte order). Decoded from PNG bytes, created blank, or
// cut out of another bitmap. Owns its surface; movable, not copyable (use
// Clone()).
//
// Thread: any, one thread at a time per bitmap.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/geometry.h"

namespace platform {

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

class CBitmap {
 public:
  CBitmap() = default;
  CBitmap(CBitmap&&) noexcept = default;
  CBitmap& operator=(CBitmap&&) noexcept = default;

  // Decodes a PNG image. False (and the bitmap left empty) when the bytes are
  // not a PNG Cairo can read.
  bool LoadPng(std::span<const uint8_t> bytes);
  // A blank bitmap of the size, every pixel transparent black. False for a
  // size of 0 or less or when memory runs out.
  bool Create(int width, int height);
  // Takes over a surface (must be an image surface); null leaves it empty.
  void Attach(cairo_surface_t* surface);

  // A bitmap of rect's size holding a plain copy of that part of this one
  // (parts outside this bitmap are transparent). Empty when rect is empty
  // or this bitmap is.
  CBitmap Cut(const CRect& rect) const;
  CBitmap Clone() const { return Cut(CRect(0, 0, Width(), Height())); }
  void Reset() { surface_.reset(); }

  bool IsNull() const { return !surface_; }
  explicit operator bool() const { return !IsNull(); }
  int Width() const;
  int Height() const;
  CSize Size() const { return {Width(), Height()}; }

  // The pixel at (x, y) as stored (premultiplied 0xAARRGGBB); 0 outside.
  Argb GetPixel(int x, int y) const;
  // Stores a pixel (premultiplied); ignored outside.
  void SetPixel(int x, int y, Argb pixel);
  // Fills the whole bitmap with one pixel value.
  void Fill(Argb pixel);

  // For drawing code: the surface (null when empty). Call MarkDirty() after
  // writing its data directly.
  cairo_surface_t* surface() const { return surface_.get(); }
  void MarkDirty();

 private:
  CairoSurfacePtr surface_;
};

}  // namespace platform
