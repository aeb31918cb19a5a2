#pragma once
// Images from the configuration package: PNG entries decoded into bitmaps.
// An absent entry is reported by the package itself ("读取图片失败" /
// "启动失败") and the loaders return false.
//
// Thread: user-interface thread only.

#include <string_view>

#include "config/launcher_config.h"
#include "platform/bitmap.h"

namespace platform {

// Decodes the PNG entry `name` into `image`. False when the entry is absent
// (reported) or is not a PNG (silent; `image` is then empty).
bool LoadBitmapEntry(const LauncherConfig& config, std::string_view name, CBitmap& image);

// The same for a picture with alpha (the translucent launcher's
// background). An entry that does not decode also gives false, so a window
// never takes an empty picture for its background.
bool LoadPictureEntry(const LauncherConfig& config, std::string_view name, CBitmap& picture);

}  // namespace platform
