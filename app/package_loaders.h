#pragma once
// The package loaders the screens build on: entries of the configuration
// package as decoded images or as bytes. The configuration finds the entry,
// the platform layer decodes it, and the launcher's way of telling the user
// about a failure lives here: a message box with the failure's text and
// caption (an absent entry: "读取图片失败" / "启动失败").
//
// Thread: user-interface thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "config/config_error.h"
#include "config/launcher_config.h"
#include "platform/bitmap.h"

namespace app {

// Shows the message box of a configuration failure; nothing for the
// failures that end start-up silently.
void ShowConfigError(config::Error error);

// The entry `name`; an absent one is shown (kEntryMissing) and gives nullopt.
std::optional<std::vector<uint8_t>> ReadEntryOrReport(const LauncherConfig& config,
                                                      std::string_view name);

// Decodes the PNG entry `name` into `image`. False when the entry is absent
// (shown) or is not a PNG (silent; `image` is then empty).
bool LoadBitmapEntry(const LauncherConfig& config, std::string_view name, platform::CBitmap& image);

// The same for a picture with alpha (the translucent launcher's
// background). An entry that does not decode also gives false, so a window
// never takes an empty picture for its background.
bool LoadPictureEntry(const LauncherConfig& config, std::string_view name,
                      platform::CBitmap& picture);

}  // namespace app
