// The player's web process extension written out for WebKit: its own
// folder, whole or not at all, kept when already right.

#include "flash/gtk/web_extension.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace flash::gtk {
namespace {

std::string Contents(const std::string& path) {
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return "<missing>";
  std::string text(data, size);
  g_free(data);
  return text;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(d)) names.emplace_back(name);
    g_dir_close(d);
  }
  return names;
}

TEST(WebExtensionTest, WrittenIntoAFolderOfItsOwnAndKeptWhenRight) {
  test_support::TempDir base;
  const std::string module = "module one";
  const std::string dir = InstallWebExtension(base.path() + "/player", module);
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.rfind(base.path() + "/player/extension-", 0), 0u) << dir;
  ASSERT_EQ(Names(dir), std::vector<std::string>{"player-extension.so"});
  const std::string file = dir + "/player-extension.so";
  EXPECT_EQ(Contents(file), module);
  struct stat dir_info {
  }, file_info{};
  ASSERT_EQ(stat(dir.c_str(), &dir_info), 0);
  ASSERT_EQ(stat(file.c_str(), &file_info), 0);
  EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);

  // Right already: the same folder, the file not written again.
  EXPECT_EQ(InstallWebExtension(base.path() + "/player", module), dir);
  struct stat again {};
  ASSERT_EQ(stat(file.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, file_info.st_ino);

  // Damaged (cut short, or other bytes): written whole again.
  for (const char* damaged : {"module", "module two"}) {
    ASSERT_TRUE(g_file_set_contents(file.c_str(), damaged, -1, nullptr));
    EXPECT_EQ(InstallWebExtension(base.path() + "/player", module), dir);
    EXPECT_EQ(Contents(file), module) << damaged;
    EXPECT_EQ(Names(dir), std::vector<std::string>{"player-extension.so"});
  }

  // Another build's module goes beside it; this one stays as it is.
  const std::string other = InstallWebExtension(base.path() + "/player", "module two");
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other, dir);
  EXPECT_EQ(Contents(other + "/player-extension.so"), "module two");
  EXPECT_EQ(Contents(file), module);
}

TEST(WebExtensionTest, NothingWhenThereIsNoModuleOrNoRoom) {
  test_support::TempDir base;
  EXPECT_EQ(InstallWebExtension(base.path(), ""), "");
  EXPECT_TRUE(Names(base.path()).empty());
  // The base is a file: no folder can be made under it.
  const std::string blocked = base / "blocked";
  ASSERT_TRUE(g_file_set_contents(blocked.c_str(), "x", -1, nullptr));
  EXPECT_EQ(InstallWebExtension(blocked, "module"), "");
}

TEST(WebExtensionTest, BuiltInModuleIsALoadableLibrary) {
  const std::string_view module = BuiltInWebExtension();
  if (module.empty()) GTEST_SKIP() << "built without the extension (sanitizer build)";
  ASSERT_GT(module.size(), 4u);
  EXPECT_EQ(module.substr(0, 4), std::string_view("\x7f"
                                                  "ELF",
                                                  4));
}

}  // namespace
}  // namespace flash::gtk
