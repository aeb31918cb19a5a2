/*
 * Builds, from loaded settings, the list of package entries that start-up and the screens those
 * settings can reach will load, each tagged with how it is loaded, which screen needs it and a
 * plain description for messages. Entries are added through one helper that drops a repeated name,
 * so the list keeps the order of first mention and the first mention's screen and purpose.
 */
#include "config/package_entries.h"

#include <set>

namespace config {

// For example, number 3 pressed gives "config/3_d.png", and not pressed gives "config/3_n.png".
std::string ButtonImageEntry(int32_t number, bool pressed) {
  return "config/" + std::to_string(number) + (pressed ? "_d.png" : "_n.png");
}

std::vector<RequiredEntry> RequiredEntries(const ConfigSettings& s) {
  std::vector<RequiredEntry> entries;
  // Names already listed; the transparent comparator allows lookup by string_view as well as
  // std::string.
  std::set<std::string, std::less<>> listed;
  auto need = [&](std::string name, EntryLoad load, std::string_view screen, std::string purpose) {
    // A name asked for a second time is skipped, for example when the close button's image number
    // equals a link's section number.
    if (!listed.insert(name).second) return;
    entries.push_back({std::move(name), load, screen, std::move(purpose)});
  };
  constexpr std::string_view kStartup = "start-up";
  constexpr std::string_view kUpdate = "the update dialog";
  constexpr std::string_view kGame = "the game window";
  constexpr std::string_view kLauncher = "the launcher window";
  constexpr std::string_view kIntro = "the intro";

  need(std::string(kMainImageEntry), EntryLoad::kPicture, kStartup,
       "the launcher window's background");

  // A firstUrl of two bytes or more is the game address itself: the
  // launcher window and the intro are never shown.
  const bool launcher_window = s.firstUrl.size() < 2;
  if (launcher_window && s.BoPlaySwf)
    need(std::string(kIntroMovieEntry), EntryLoad::kMovie, kIntro, "the intro movie");
  if (launcher_window) {
    for (size_t i = 0; i < s.links.size(); ++i) {
      const int32_t type = s.links[i].type;
      // Only link types 1 to 3 have skinned button images; any other type needs none.
      if (type < 1 || type > 3) continue;
      // Launcher button images are numbered by the link's section.
      const int32_t number = static_cast<int32_t>(i) + 1;
      const std::string what = "[link" + std::to_string(number) + "]'s button";
      need(ButtonImageEntry(number, false), EntryLoad::kBitmap, kLauncher,
           "normal image of " + what);
      need(ButtonImageEntry(number, true), EntryLoad::kBitmap, kLauncher,
           "pressed image of " + what);
    }
  }

  need(std::string(kUpdateImageEntry), EntryLoad::kBitmap, kUpdate,
       "the update dialog's background");
  need(std::string(kStyleImageEntry), EntryLoad::kBitmap, kUpdate, "the sprite sheet");
  // The close button's images are only required when gamePic19 exists, that is, when there are at
  // least 19 picture records; its `count` field, at index 18, holds the image number.
  if (s.pics.size() >= static_cast<size_t>(kCloseButtonPicture)) {
    const int32_t number = s.pics[kCloseButtonPicture - 1].count;
    const std::string what =
        "the update dialog's close button (gamePic19 count=" + std::to_string(number) + ")";
    need(ButtonImageEntry(number, false), EntryLoad::kBitmap, kUpdate, "normal image of " + what);
    need(ButtonImageEntry(number, true), EntryLoad::kBitmap, kUpdate, "pressed image of " + what);
  }
  need(std::string(kLogoImageEntry), EntryLoad::kBitmap, kGame, "the game window's logo");
  return entries;
}

}  // namespace config
