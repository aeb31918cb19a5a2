// The auto-start choice: the XDG autostart entry and "config.ini" with
// "AutoBoot", in a temporary home with a desktop folder.

#include "gamewindow/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using gamewindow::AutostartPaths;

// A file that cannot be opened reads as an empty string, so the find checks below fail and print
// the empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Parent folders are created first, so a test can write a config.ini before anything else made its
// folder. Any existing file is replaced whole.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A home with Desktop/, .config/autostart (not yet made) and games/.
class AutostartTest : public ::testing::Test {
 protected:
  // Desktop/ and games/ are made here, but .config/autostart is not, so ToggleAutorun must create
  // it itself.
  void SetUp() override {
    ASSERT_FALSE(sandbox_.path().empty());
    home_ = sandbox_.path();
    fs::create_directories(home_ / "Desktop");
    fs::create_directories(home_ / "games");
  }
  // The fields are, in order: the program path, the desktop folder and the autostart folder.
  AutostartPaths PathsFor(const fs::path& exe) const {
    return {exe.string(), (home_ / "Desktop").string(), (home_ / ".config/autostart").string()};
  }

  test_support::TempDir sandbox_{"autostart-test-"};
  fs::path home_;  // sandbox_
};

// The argument is the current state and the result is the new one. Passing false turns auto-start
// on and returns true; passing true turns it off and returns false.
TEST_F(AutostartTest, ToggledTwiceLeavesNoEntryAndAutoBootZero) {
  const fs::path exe = home_ / "games/star-launcher";
  const AutostartPaths paths = PathsFor(exe);
  // The entry is named after the program file: star-launcher becomes star-launcher.desktop.
  const fs::path entry = home_ / ".config/autostart/star-launcher.desktop";
  const fs::path ini = home_ / "games/config.ini";
  EXPECT_FALSE(gamewindow::ReadAutorun(paths));

  EXPECT_TRUE(gamewindow::ToggleAutorun(false, paths));
  ASSERT_TRUE(fs::exists(entry));
  const std::string text = ReadFile(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"" + exe.string() + "\" /autorun\n"), std::string::npos) << text;
  // config.ini sits beside the program, in games/, because that folder is not the desktop.
  EXPECT_NE(ReadFile(ini).find("AutoBoot = 1"), std::string::npos) << ReadFile(ini);
  EXPECT_TRUE(gamewindow::ReadAutorun(paths));

  EXPECT_FALSE(gamewindow::ToggleAutorun(true, paths));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_NE(ReadFile(ini).find("AutoBoot = 0"), std::string::npos) << ReadFile(ini);
  EXPECT_FALSE(gamewindow::ReadAutorun(paths));
  // Nothing else is left behind (no temporary files).
  EXPECT_TRUE(fs::is_empty(home_ / ".config/autostart"));
}

TEST_F(AutostartTest, KeepsTheOtherContentsOfConfigIni) {
  const fs::path exe = home_ / "games/star-launcher";
  // The existing file uses "AutoBoot=0" without spaces. After the toggle every key is rewritten as
  // "key = value", and the other keys and sections survive.
  WriteFile(home_ / "games/config.ini", "[Setup]\nAutoBoot=0\nLanguage=zh\n[Other]\nx=1\n");
  gamewindow::ToggleAutorun(false, PathsFor(exe));
  const std::string text = ReadFile(home_ / "games/config.ini");
  EXPECT_NE(text.find("AutoBoot = 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Language = zh"), std::string::npos) << text;
  EXPECT_NE(text.find("[Other]"), std::string::npos) << text;
}

// A program lying directly on the desktop keeps its file in the desktop's
// parent.
TEST_F(AutostartTest, ProgramOnTheDesktopUsesTheDesktopsParent) {
  const fs::path exe = home_ / "Desktop/star-launcher";
  AutostartPaths paths = PathsFor(exe);
  // With "Desktop/" given and the program in "Desktop", the comparison still matches despite the
  // trailing separator.
  paths.desktop_dir += "/";  // trailing separators do not matter
  EXPECT_TRUE(gamewindow::ToggleAutorun(false, paths));
  // The file goes one level up, into home_, never onto the desktop itself.
  EXPECT_FALSE(fs::exists(home_ / "Desktop/config.ini"));
  EXPECT_NE(ReadFile(home_ / "config.ini").find("AutoBoot = 1"), std::string::npos);
  EXPECT_TRUE(gamewindow::ReadAutorun(paths));
}

TEST(ConfigIniPath, DesktopComparisonIsExact) {
  struct Case {
    const char* dir;
    const char* desktop;
    const char* expected;
  } cases[] = {
      {"/home/u/games", "/home/u/Desktop", "/home/u/games/config.ini"},
      {"/home/u/Desktop", "/home/u/Desktop", "/home/u/config.ini"},
      {"/home/u/Desktop/", "/home/u/Desktop", "/home/u/config.ini"},
      {"/home/u/desktop", "/home/u/Desktop", "/home/u/desktop/config.ini"},
      {"/home/u/Desktop/sub", "/home/u/Desktop", "/home/u/Desktop/sub/config.ini"},
      {"/Desktop", "/Desktop", "/config.ini"},
      {"/", "", "/config.ini"},
  };
  // Only the same folder counts as the desktop: "desktop" in lower case and a subfolder of Desktop
  // keep their own config.ini. "/" with an empty desktop still gives "/config.ini" with a single
  // separator.
  for (const Case& c : cases)
    EXPECT_EQ(gamewindow::ConfigIniPath(c.dir, c.desktop), c.expected) << c.dir;
}

// The choice is read beside the program, not in the current directory: a
// program started at log-in runs in the home directory.
TEST_F(AutostartTest, ReadsBesideTheProgramWhateverTheCurrentDirectory) {
  const AutostartPaths paths = PathsFor(home_ / "games/star-launcher");
  // This file in home_ says on, but ReadAutorun reads games/config.ini, which does not exist yet,
  // so the answer is false.
  WriteFile(home_ / "config.ini", "[Setup]\nAutoBoot=1\n");
  const fs::path previous = fs::current_path();
  fs::current_path(home_);
  EXPECT_FALSE(gamewindow::ReadAutorun(paths));
  WriteFile(home_ / "games/config.ini", "[Setup]\nAutoBoot=1\n");
  EXPECT_TRUE(gamewindow::ReadAutorun(paths));
  // The calls above are EXPECTs rather than ASSERTs, so the working directory is restored even
  // when they fail.
  fs::current_path(previous);
}

TEST_F(AutostartTest, ReadsTheLeadingNumberOfAutoBoot) {
  const AutostartPaths paths = PathsFor(home_ / "games/star-launcher");
  EXPECT_FALSE(gamewindow::ReadAutorun(paths));  // no file
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"[Setup]\nAutoBoot=1\n", true},      {"[setup]\nautoboot=2\n", true},
      {"[Setup]\nAutoBoot=1 ; on\n", true}, {"[Setup]\nAutoBoot=0\n", false},
      {"[Setup]\nAutoBoot=-1\n", false},    {"[Setup]\nAutoBoot=yes\n", false},
      {"[Setup]\nOther=1\n", false},        {"[Other]\nAutoBoot=1\n", false},
  };
  // Each case overwrites the file. Only the leading number of AutoBoot in the Setup section
  // counts, and any positive value means on: "2" and "1 ; on" are on; "0", "-1" and "yes" are off.
  // The section and key match regardless of case.
  for (const Case& c : cases) {
    WriteFile(home_ / "games/config.ini", c.text);
    EXPECT_EQ(gamewindow::ReadAutorun(paths), c.expected) << c.text;
  }
}

// The Exec line survives any program path: the key file's string escapes
// sit on top of the argument quoting.
TEST(AutostartEntry, QuotesTheProgramPath) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/game/launcher", R"("/opt/game/launcher")"},
      {"/home/u/my \"star\" game/launcher", R"("/home/u/my \\"star\\" game/launcher")"},
      {"/home/u/$HOME`id`/x", R"("/home/u/\\$HOME\\`id\\`/x")"},
      {"/home/u/back\\slash/x", R"("/home/u/back\\\\slash/x")"},
      {"/home/u/100%/x", R"("/home/u/100%%/x")"},
      {"/home/u/new\nline/x", R"("/home/u/new\nline/x")"},
  };
  for (const Case& c : cases) EXPECT_EQ(gamewindow::QuoteExecArgument(c.path), c.exec) << c.path;

  // The Name line takes the file name without its extension, so star.bin gives Name=star.
  const std::string text = gamewindow::AutostartEntryText("/home/u/my \"star\" game/star.bin");
  EXPECT_NE(text.find("\nExec=\"/home/u/my \\\\\"star\\\\\" game/star.bin\" /autorun\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nName=star\n"), std::string::npos) << text;
  EXPECT_EQ(gamewindow::AutostartEntryName("/home/u/my game/star.bin"), "star.desktop");
  // A name without an extension is kept whole before ".desktop" is added.
  EXPECT_EQ(gamewindow::AutostartEntryName("/opt/game-launcher"), "game-launcher.desktop");
}

}  // namespace
