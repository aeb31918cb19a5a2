/*
 * Reads named entries of the launcher configuration and decodes PNG entries into bitmaps. An
 * absent entry is reported to the user with a message box built from the error's message, and then
 * yields nullopt or false. The picture loader hands its work straight to the bitmap loader.
 */
#include "app/package_loaders.h"

#include "platform/message_box.h"

namespace app {

void ShowConfigError(config::Error error) {
  const config::ErrorMessage message = config::MessageFor(error);
  // An error whose message text is empty shows no box at all.
  if (message.text.empty()) return;
  platform::MessageBox(message.text, message.caption, platform::kMbOk);
}

std::optional<std::vector<uint8_t>> ReadEntryOrReport(const LauncherConfig& config,
                                                      std::string_view name) {
  auto bytes = config.ReadEntry(name);
  if (!bytes) ShowConfigError(config::Error::kEntryMissing);
  return bytes;
}

bool LoadBitmapEntry(const LauncherConfig& config, std::string_view name,
                     platform::CBitmap& image) {
  const auto bytes = ReadEntryOrReport(config, name);
  // The absent entry was already reported, so only false remains to return.
  if (!bytes) return false;
  return image.LoadPng(*bytes);
}

bool LoadPictureEntry(const LauncherConfig& config, std::string_view name,
                      platform::CBitmap& picture) {
  return LoadBitmapEntry(config, name, picture);
}

}  // namespace app
