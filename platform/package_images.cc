/*
 * Reads a package entry and decodes it as PNG into a bitmap; the picture loader takes exactly the
 * bitmap loader's path.
 */
#include "platform/package_images.h"

namespace platform {

bool LoadBitmapEntry(const LauncherConfig& config, std::string_view name, CBitmap& image) {
  const auto bytes = config.ReadEntryOrReport(name);
  if (!bytes) return false;
  return image.LoadPng(*bytes);
}

bool LoadPictureEntry(const LauncherConfig& config, std::string_view name, CBitmap& picture) {
  return LoadBitmapEntry(config, name, picture);
}

}  // namespace platform
