#pragma once
// A font description for text drawing: family, pixel height and weight.
// Plain value; the drawing context resolves it through Pango.

#include <string>

namespace platform {

inline constexpr int kFwNormal = 400;
inline constexpr int kFwBold = 700;

struct CFont {
  std::string family = "Sans";
  int height = 12;  // pixel height of the characters' em box
  int weight = kFwNormal;

  // The system's default interface font (the one dialogs use) with the given
  // weight; `height` 0 keeps the default height.
  static CFont DefaultGui(int weight = kFwNormal, int height = 0) {
    CFont f;
    f.weight = weight;
    if (height > 0) f.height = height;
    return f;
  }
  // The menu font, which owner-drawn button captions use.
  static CFont Menu() { return CFont{}; }
};

}  // namespace platform
