/*
 * Makes a uniquely named folder under the system's temporary folder by trying random names;
 * TempDir owns one such folder and removes it with its contents at destruction.
 */
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace test_support {

std::string MakeTempDirectory(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) return {};
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / (std::string(prefix) + std::to_string(random() % 1000000007));
    // False with no error means the name was taken, so another is tried, up to 100 times; any
    // error ends the search with an empty result.
    if (std::filesystem::create_directory(candidate, error)) {
      const std::u8string text = candidate.generic_u8string();
      return std::string(reinterpret_cast<const char*>(text.data()), text.size());
    }
    if (error) return {};
  }
  return {};
}

TempDir::TempDir(std::string_view prefix) : path_(MakeTempDirectory(prefix)) {}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  // The path goes back through UTF-8 so non-ASCII names round-trip; the error_code form keeps a
  // failed removal from throwing.
  std::filesystem::remove_all(std::filesystem::path(std::u8string(path_.begin(), path_.end())),
                              error);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

}  // namespace test_support
