/*
 * Holds bitmaps as Cairo ARGB32 image surfaces. PNG bytes are decoded from memory through a read
 * callback, and other formats are redrawn into ARGB32. Direct pixel access flushes the surface
 * before touching its data and marks it dirty after writing, so Cairo drawing and raw access
 * agree.
 */
#include "platform/bitmap.h"

#include <cstring>

namespace platform {
namespace {

struct PngReader {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // offset never exceeds the span's size, so this cannot underflow; a truncated PNG makes decoding
  // fail instead of reading past the bytes.
  if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes.data() + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool CBitmap::LoadPng(std::span<const uint8_t> bytes) {
  // Emptied first, so every failure path below leaves the bitmap null.
  surface_.reset();
  PngReader reader{bytes};
  CairoSurfacePtr png(cairo_image_surface_create_from_png_stream(ReadPng, &reader));
  if (cairo_surface_status(png.get()) != CAIRO_STATUS_SUCCESS) return false;
  const int w = cairo_image_surface_get_width(png.get());
  const int h = cairo_image_surface_get_height(png.get());
  if (w <= 0 || h <= 0) return false;
  if (cairo_image_surface_get_format(png.get()) == CAIRO_FORMAT_ARGB32) {
    surface_ = std::move(png);
    return true;
  }
  // Opaque images decode as RGB24 (alpha byte undefined): redraw them into
  // ARGB32 so every bitmap has the same pixel layout.
  if (!Create(w, h)) return false;
  cairo_t* cr = cairo_create(surface_.get());
  cairo_set_source_surface(cr, png.get(), 0, 0);
  // SOURCE copies pixels instead of blending them over the zeroed surface; Cairo treats an RGB24
  // source as opaque, so every copied pixel gets full alpha.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Flushed so that later direct reads of the data see what was just drawn.
  cairo_surface_flush(surface_.get());
  return true;
}

bool CBitmap::Create(int width, int height) {
  surface_.reset();
  if (width <= 0 || height <= 0) return false;
  CairoSurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return false;
  surface_ = std::move(s);  // Cairo zero-fills new image surfaces.
  return true;
}

void CBitmap::Attach(cairo_surface_t* surface) {
  surface_.reset(surface);
}

CBitmap CBitmap::Cut(const CRect& rect) const {
  CBitmap out;
  if (IsNull() || rect.IsRectEmpty() || !out.Create(rect.Width(), rect.Height())) return out;
  cairo_t* cr = cairo_create(out.surface());
  // Offsetting the source by the rectangle's corner puts that corner at (0, 0). For example, rect
  // (10,20)-(50,60) gives a 40×40 bitmap whose pixel (0,0) is source pixel (10,20).
  cairo_set_source_surface(cr, surface_.get(), -rect.left, -rect.top);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(out.surface());
  return out;
}

int CBitmap::Width() const {
  return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0;
}
int CBitmap::Height() const {
  return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0;
}

Argb CBitmap::GetPixel(int x, int y) const {
  if (IsNull() || x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  cairo_surface_flush(surface_.get());
  const unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  Argb p;
  // Rows may be padded, so the offset uses the stride, not width×4; the size_t casts keep y×stride
  // from overflowing int on large images.
  std::memcpy(&p, data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
  return p;
}

void CBitmap::SetPixel(int x, int y, Argb pixel) {
  if (IsNull() || x < 0 || y < 0 || x >= Width() || y >= Height()) return;
  cairo_surface_flush(surface_.get());
  unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  std::memcpy(data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, &pixel, 4);
  // Tells Cairo the data changed outside it, so it drops any cached copy of the surface.
  cairo_surface_mark_dirty(surface_.get());
}

void CBitmap::Fill(Argb pixel) {
  if (IsNull()) return;
  cairo_surface_flush(surface_.get());
  unsigned char* data = cairo_image_surface_get_data(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  for (int y = 0; y < Height(); ++y) {
    // Each row starts at its own stride offset, because padding may follow the last pixel of a
    // row.
    auto* row = reinterpret_cast<Argb*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < Width(); ++x) row[x] = pixel;
  }
  cairo_surface_mark_dirty(surface_.get());
}

void CBitmap::MarkDirty() {
  if (surface_) cairo_surface_mark_dirty(surface_.get());
}

}  // namespace platform
