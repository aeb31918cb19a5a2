#pragma once
// A fresh, uniquely named directory under the system's temporary folder
// (mkdtemp is POSIX only). Returns a UTF-8 path with "/" separators, or an
// empty string when none could be made.

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace test_support {

inline std::string MakeTempDirectory(const std::string& prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / (prefix + std::to_string(random() % 1000000007));
    if (std::filesystem::create_directory(candidate, error)) {
      const std::u8string text = candidate.generic_u8string();
      return std::string(reinterpret_cast<const char*>(text.data()), text.size());
    }
    if (error) return {};
  }
  return {};
}

}  // namespace test_support
