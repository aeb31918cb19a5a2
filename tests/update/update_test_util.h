/*
 * Whole-file text helpers and a stat-based existence check for the update tests; writing creates
 * missing parent folders first, and both directions use binary mode so line ends pass through
 * unchanged.
 */
#pragma once
// Helpers of the update tests: temporary folders and whole-file I/O.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace update_test {

using test_support::TempDir;

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so a ReadText right
  // after it sees all the bytes.
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace update_test
