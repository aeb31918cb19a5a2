/*
 * Draws GDI-style through a Cairo context, either one the caller lends or one created on a
 * bitmap's surface. A context created on a bitmap is flushed and destroyed with the object. Each
 * drawing call brackets its clip, operator and source changes in cairo_save/cairo_restore, so they
 * do not leak into later calls. The text colour, background colour, background mode and font are
 * kept in the object and applied only when text is drawn. Text goes through a Pango layout built
 * afresh for each call from the selected font.
 */
#include "platform/dc.h"

#include <pango/pangocairo.h>

#include <memory>
#include <utility>

namespace platform {
namespace {

struct LayoutDeleter {
  // Releases the layout's GObject reference when the unique_ptr goes out of scope.
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

LayoutPtr MakeLayout(cairo_t* cr, const CFont& font, std::string_view text) {
  LayoutPtr layout(pango_cairo_create_layout(cr));
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.family.c_str());
  // `font.height` is in pixels; Pango wants Pango units, so a height of 12 becomes 12 *
  // PANGO_SCALE (12288).
  pango_font_description_set_absolute_size(desc, static_cast<double>(font.height) * PANGO_SCALE);
  // The weight is passed unchanged, so it is read on Pango's scale (400 normal, 700 bold).
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(font.weight));
  pango_layout_set_font_description(layout.get(), desc);
  pango_font_description_free(desc);
  // In single-paragraph mode, newlines do not start new lines, so the text always lays out as one
  // line.
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

CSize LayoutSize(PangoLayout* layout) {
  int w = 0;
  int h = 0;
  // The logical extent in whole pixels; TextOut, DrawText and GetTextExtent all size and place
  // text with it.
  pango_layout_get_pixel_size(layout, &w, &h);
  return {w, h};
}

}  // namespace

CDC::CDC(cairo_t* cr) : cr_(cr) {}

// This context owns its Cairo context, so the destructor flushes the surface and then destroys the
// context.
CDC::CDC(CBitmap& target) : cr_(cairo_create(target.surface())), owns_cr_(true) {}

CDC::~CDC() {
  if (owns_cr_) {
    cairo_surface_flush(cairo_get_target(cr_));
    cairo_destroy(cr_);
  }
}

void CDC::SetSourceColor(Color c) {
  cairo_set_source_rgb(cr_, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void CDC::BitBlt(int x, int y, int w, int h, const CBitmap& src, int sx, int sy) {
  // A null source or a non-positive size draws nothing.
  if (src.IsNull() || w <= 0 || h <= 0) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, x, y, w, h);
  cairo_clip(cr_);
  // The source is placed so that its pixel (sx, sy) lands on (x, y); for example x = 10 and sx = 4
  // put the surface origin at 6. The clip limits the copy to w by h, and SOURCE replaces alpha
  // too.
  cairo_set_source_surface(cr_, src.surface(), x - sx, y - sy);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

namespace {

// StretchBlt and AlphaBlend both draw through this; they differ only in the operator.
void ScaledPaint(cairo_t* cr, cairo_operator_t op, int x, int y, int w, int h, const CBitmap& src,
                 int sx, int sy, int sw, int sh) {
  if (src.IsNull() || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  // The scale maps sw source pixels onto w destination pixels; for sw = 16 and w = 32 the factor
  // is 2, so each source pixel covers 2 by 2. The source offset is then in source pixels.
  cairo_scale(cr, static_cast<double>(w) / sw, static_cast<double>(h) / sh);
  cairo_set_source_surface(cr, src.surface(), -sx, -sy);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  // PAD repeats the edge pixels, so a scaled copy does not fade into transparency at its border.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, op);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

void CDC::StretchBlt(int x, int y, int w, int h, const CBitmap& src, int sx, int sy, int sw,
                     int sh) {
  ScaledPaint(cr_, CAIRO_OPERATOR_SOURCE, x, y, w, h, src, sx, sy, sw, sh);
}

void CDC::AlphaBlend(int x, int y, int w, int h, const CBitmap& src, int sx, int sy, int sw,
                     int sh) {
  ScaledPaint(cr_, CAIRO_OPERATOR_OVER, x, y, w, h, src, sx, sy, sw, sh);
}

void CDC::FillSolidRect(const CRect& rect, Color color) {
  if (rect.IsRectEmpty()) return;
  cairo_save(cr_);
  SetSourceColor(color);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void CDC::FrameRect(const CRect& rect, Color color) {
  if (rect.IsRectEmpty()) return;
  // Four one-pixel strips (top, bottom, left, right), each clipped by FillSolidRect's empty check;
  // in a one-pixel-high rectangle the top and bottom strips overlap.
  FillSolidRect({rect.left, rect.top, rect.right, rect.top + 1}, color);
  FillSolidRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
  FillSolidRect({rect.left, rect.top, rect.left + 1, rect.bottom}, color);
  FillSolidRect({rect.right - 1, rect.top, rect.right, rect.bottom}, color);
}

void CDC::ClearRect(const CRect& rect) {
  if (rect.IsRectEmpty()) return;
  cairo_save(cr_);
  // CLEAR makes the pixels fully transparent whatever the source is.
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

Color CDC::SetTextColor(Color color) {
  // Like the other setters, this returns the previous value so the caller can put it back.
  return std::exchange(text_color_, color);
}
Color CDC::SetBkColor(Color color) {
  return std::exchange(bk_color_, color);
}
int CDC::SetBkMode(int mode) {
  return std::exchange(bk_mode_, mode);
}
CFont CDC::SelectFont(const CFont& font) {
  return std::exchange(font_, font);
}

void CDC::TextOut(int x, int y, std::string_view text) {
  if (text.empty()) return;
  LayoutPtr layout = MakeLayout(cr_, font_, text);
  const CSize size = LayoutSize(layout.get());
  cairo_save(cr_);
  // The opaque background covers exactly the layout's pixel box, starting at (x, y).
  if (bk_mode_ == kOpaque) FillSolidRect(CRect({x, y}, size), bk_color_);
  SetSourceColor(text_color_);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout.get());
  cairo_restore(cr_);
}

void CDC::DrawText(std::string_view text, const CRect& rect, unsigned format) {
  if (text.empty()) return;
  LayoutPtr layout = MakeLayout(cr_, font_, text);
  const CSize size = LayoutSize(layout.get());
  int x = rect.left;
  if (format & kDtCenter) {
    // Integer centring: a rect 100 wide with text 40 wide gives x = left + 30. Text wider than the
    // rect gets a negative offset and spills evenly on both sides; the clip then trims it.
    x = rect.left + (rect.Width() - size.cx) / 2;
  } else if (format & kDtRight) {
    x = rect.right - size.cx;
  }
  int y = rect.top;
  // Vertical placement is honoured only with kDtSingleLine; otherwise the text sits at the top.
  if (format & kDtSingleLine) {
    if (format & kDtVCenter) {
      y = rect.top + (rect.Height() - size.cy) / 2;
    } else if (format & kDtBottom) {
      y = rect.bottom - size.cy;
    }
  }
  cairo_save(cr_);
  // The clip is set inside the save, so it ends with this call.
  if (!(format & kDtNoClip)) {
    cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_clip(cr_);
  }
  if (bk_mode_ == kOpaque) FillSolidRect(CRect({x, y}, size), bk_color_);
  SetSourceColor(text_color_);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout.get());
  cairo_restore(cr_);
}

CSize CDC::GetTextExtent(std::string_view text) {
  // Empty text measures as zero without building a layout.
  if (text.empty()) return {0, 0};
  LayoutPtr layout = MakeLayout(cr_, font_, text);
  return LayoutSize(layout.get());
}

void CDC::SaveDC() {
  // This pushes onto Cairo's own state stack, so every SaveDC needs a matching RestoreDC on the
  // same context.
  cairo_save(cr_);
}
void CDC::RestoreDC() {
  cairo_restore(cr_);
}

void CDC::IntersectClipRect(const CRect& rect) {
  // The rectangle is in the current coordinates, after any OffsetViewportOrg. The clip can only
  // shrink; only RestoreDC widens it again.
  cairo_rectangle(cr_, rect.left, rect.top, rect.Width(), rect.Height());
  cairo_clip(cr_);
}

void CDC::OffsetViewportOrg(int dx, int dy) {
  cairo_translate(cr_, dx, dy);
}

}  // namespace platform
