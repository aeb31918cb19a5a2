#pragma once
// The package entries the screens load, named in one place. The screens
// load them by these names; launcher-pack checks a package against
// RequiredEntries() before it ships, so an operator learns at packing time
// what a player would meet as "读取图片失败".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_records.h"

namespace config {

inline constexpr std::string_view kMainImageEntry = "config/main1.png";
inline constexpr std::string_view kUpdateImageEntry = "config/update.png";
inline constexpr std::string_view kStyleImageEntry = "config/style.png";
inline constexpr std::string_view kLogoImageEntry = "config/logo.png";
inline constexpr std::string_view kIntroMovieEntry = "config/launcher.swf";

// Pictures the update dialog is built from: the progress bar's rectangle,
// its fill and the close button (position, and image number in `count`).
inline constexpr int32_t kProgressBarPicture = 17;
inline constexpr int32_t kProgressFillPicture = 18;
inline constexpr int32_t kCloseButtonPicture = 19;

// Skinned button N's images: "config/N_n.png" (normal), "config/N_d.png"
// (pressed).
std::string ButtonImageEntry(int32_t number, bool pressed);

// How a screen loads an entry, and so what makes it unusable.
enum class EntryLoad {
  kPicture,  // PNG with alpha; absent or undecodable stops the screen
  kBitmap,   // PNG; absent or undecodable stops the screen
  kMovie,    // bytes handed to the player; absent stops the screen
};

struct RequiredEntry {
  std::string name;
  EntryLoad load = EntryLoad::kBitmap;
  std::string_view screen;  // "start-up", "the update dialog", ...
  std::string purpose;      // what the entry is, for messages
};

// Every entry without which start-up or a screen these settings can reach
// stops: start-up's main image; the update dialog's and the game window's
// images (every game start); the launcher window's button images and the
// intro movie when firstUrl leaves a launcher window to show. In the order
// the launcher meets them; an entry needed twice is listed once.
std::vector<RequiredEntry> RequiredEntries(const ConfigSettings& settings);

}  // namespace config
