#pragma once
// Temporary folders for tests: a fresh, uniquely named folder under the
// system's temporary folder, removed with everything in it at destruction.
// Portable (no mkdtemp): the Windows build of the core tests uses it too.

#include <string>
#include <string_view>

namespace test_support {

// Makes a fresh folder named `prefix` plus a random number. Returns its
// UTF-8 path with "/" separators, or an empty string when none could be
// made.
std::string MakeTempDirectory(std::string_view prefix);

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "launcher-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace test_support
