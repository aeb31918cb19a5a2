#pragma once
// Which pixels of a window show and take mouse input. A per-pixel-alpha
// window is see-through and click-through where alpha is 0; a colour-keyed
// window is both where a pixel has exactly the key colour. The backends turn
// the rectangles into the window's input (and, without a compositor,
// bounding) shape.

#include <vector>

#include "platform/bitmap.h"
#include "platform/geometry.h"

namespace platform {

// True when the pixel lets input through: transparent, or (when a key is
// given) opaque in exactly the key colour.
bool IsClickThroughAlpha(Argb pixel);
bool IsClickThroughKeyed(Argb pixel, Color key);

// The area that takes input, as disjoint rectangles (runs of rows merged
// where consecutive rows are alike), in bitmap coordinates.
std::vector<CRect> OpaqueAreaFromAlpha(const CBitmap& image);
std::vector<CRect> OpaqueAreaFromColorKey(const CBitmap& image, Color key);

// Turns every key-coloured pixel of a rendered window into transparent
// black and every other pixel opaque, so the image can be shown in a window
// with an alpha channel.
void ApplyColorKey(CBitmap& image, Color key);

}  // namespace platform
