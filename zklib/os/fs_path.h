#pragma once
// std::filesystem paths from and to our UTF-8 strings. A path built from a
// plain std::string is read in the system's narrow encoding, which on
// Windows is the ANSI code page, not UTF-8.

#include <filesystem>
#include <string>
#include <string_view>

namespace zklib::os {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// With "/" separators on every system.
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace zklib::os
