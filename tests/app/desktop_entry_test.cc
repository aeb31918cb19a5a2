/*
 * Tests the desktop-entry helpers against a temporary home that holds Desktop/ and bin/. The
 * fixture makes both folders and sets GIO_USE_VFS to local. Each test calls EnsureDesktopEntry
 * with a DesktopEntryPlace of program path and desktop folder, then checks the folder listing, the
 * file text and the result code. The cases cover naming from initname or from the program file,
 * finding an existing entry by what its Exec line starts rather than by its file name, refusing
 * when the program already runs from the desktop folder, and replacing a same-name entry that
 * starts another program. A last test checks that DesktopEntryText and ReadEntryProgram round-trip
 * any path.
 */
#include "app/desktop_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::DesktopEntryResult;

// Reads the whole file as raw bytes, so NUL and non-UTF-8 content comes back unchanged.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Binary mode keeps the embedded NUL of the 4-byte broken entry and any newlines exactly as given.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A home with Desktop/ and bin/; the program is bin/star-launcher.bin.
class DesktopEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path means no temporary directory was made; stopping here keeps the folders below
    // from being created relative to the working directory.
    ASSERT_FALSE(sandbox_.path().empty());
    home_ = sandbox_.path();
    fs::create_directories(desktop());
    fs::create_directories(home_ / "bin");
    // The local file system only: no metadata daemon is asked.
    ::setenv("GIO_USE_VFS", "local", 1);
  }

  fs::path desktop() const { return home_ / "Desktop"; }
  // Program path first, desktop folder second, in the order the brace initializer fills
  // DesktopEntryPlace.
  app::DesktopEntryPlace Place(const std::string& program) const {
    return {program, desktop().string()};
  }
  // The program file is never created; the helpers work only with its path string.
  std::string Program() const { return (home_ / "bin/star-launcher.bin").string(); }
  // File names in the desktop folder.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(desktop()))
      names.insert(entry.path().filename().string());
    return names;
  }

  test_support::TempDir sandbox_{"desktop-entry-"};
  fs::path home_;  // sandbox_
};

TEST_F(DesktopEntryTest, MadeOnceNamedFromInitname) {
  // On the first call the file name is initname plus ".desktop", with the non-ASCII characters
  // kept as they are.
  EXPECT_EQ(app::EnsureDesktopEntry(Place(Program()), "星辰传说"), DesktopEntryResult::kCreated);
  EXPECT_EQ(Listing(), std::set<std::string>{"星辰传说.desktop"});
  const fs::path entry = desktop() / "星辰传说.desktop";
  const std::string text = ReadFile(entry);
  // The whole text is compared, so key order, the quoted Exec path, the fixed icon and the final
  // newline are all pinned.
  EXPECT_EQ(text, "[Desktop Entry]\nVersion=1.0\nType=Application\nName=星辰传说\nExec=\"" +
                      Program() + "\"\nIcon=applications-games\nTerminal=false\n");
  // Desktops start only executable entries.
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  // Only the owner-execute bit is required.
  EXPECT_NE(info.st_mode & S_IXUSR, 0u);

  // The second call finds the entry it made, reports kExists and writes no second file.
  EXPECT_EQ(app::EnsureDesktopEntry(Place(Program()), "星辰传说"), DesktopEntryResult::kExists);
  EXPECT_EQ(Listing(), std::set<std::string>{"星辰传说.desktop"});
}

TEST_F(DesktopEntryTest, NamedFromTheProgramWhenInitnameIsEmpty) {
  const std::string program = (home_ / "bin/Star Launcher.bin").string();
  // With an empty initname the name is the program file name without its last extension: "Star
  // Launcher.bin" gives "Star Launcher", space included.
  EXPECT_EQ(app::EnsureDesktopEntry(Place(program), ""), DesktopEntryResult::kCreated);
  EXPECT_EQ(Listing(), std::set<std::string>{"Star Launcher.desktop"});
  EXPECT_NE(ReadFile(desktop() / "Star Launcher.desktop").find("\nName=Star Launcher\n"),
            std::string::npos);
  // A program name without an extension is used whole: "game-launcher" gives
  // "game-launcher.desktop".
  EXPECT_EQ(app::DesktopEntryFileName("", "/opt/game-launcher"), "game-launcher.desktop");
  // A "/" in the name cannot lead out of the folder.
  EXPECT_EQ(app::DesktopEntryFileName("../../.bashrc", "/opt/x"), ".._.._.bashrc.desktop");
}

// The search looks at what an entry starts, not at its file name, and only
// at desktop entries.
TEST_F(DesktopEntryTest, FoundAgainUnderAnotherName) {
  ASSERT_EQ(app::EnsureDesktopEntry(Place(Program()), "Star"), DesktopEntryResult::kCreated);
  // After the rename no file name matches initname, so only the Exec line can identify the entry.
  fs::rename(desktop() / "Star.desktop", desktop() / "My game.desktop");
  // A NUL, a 0xFF byte and stray brackets: the search must skip a file it cannot parse without
  // failing.
  WriteFile(desktop() / "broken.desktop", std::string("\x00\xff[[", 4));
  // Its Exec line matches, but the file lacks the ".desktop" suffix, so the search ignores it.
  WriteFile(desktop() / "notes.txt", "Exec=" + Program() + "\n");
  // kExists comes from "My game.desktop", and no Star.desktop appears beside it.
  EXPECT_EQ(app::EnsureDesktopEntry(Place(Program()), "Star"), DesktopEntryResult::kExists);
  EXPECT_EQ(Listing(), (std::set<std::string>{"My game.desktop", "broken.desktop", "notes.txt"}));
  // The result is an optional holding the full path of the matching entry.
  EXPECT_EQ(app::FindDesktopEntryTo(Program(), desktop().string()),
            (desktop() / "My game.desktop").string());
  // Another program is not found through it.
  EXPECT_FALSE(app::FindDesktopEntryTo(Program() + "2", desktop().string()));
}

TEST_F(DesktopEntryTest, NoneFromTheDesktopFolder) {
  // A program directly inside the desktop folder.
  const std::string on_desktop = (desktop() / "star-launcher").string();
  EXPECT_EQ(app::EnsureDesktopEntry(Place(on_desktop), "Star"),
            DesktopEntryResult::kRunsFromDesktop);
  // A trailing slash on the folder still counts as the same folder.
  EXPECT_EQ(app::EnsureDesktopEntry({on_desktop, desktop().string() + "/"}, "Star"),
            DesktopEntryResult::kRunsFromDesktop);
  EXPECT_TRUE(Listing().empty());
  // A folder below the desktop is another folder.
  fs::create_directories(desktop() / "games");
  // The entry is made in Desktop itself, not in the games subfolder.
  EXPECT_EQ(app::EnsureDesktopEntry(Place((desktop() / "games/star-launcher").string()), "Star"),
            DesktopEntryResult::kCreated);
  // Without a desktop folder nothing is made, not even the folder.
  const std::string missing = (home_ / "Schreibtisch").string();
  // A desktop folder that does not exist gives kFailed.
  EXPECT_EQ(app::EnsureDesktopEntry({Program(), missing}, "Star"), DesktopEntryResult::kFailed);
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DesktopEntryTest, SameNamePointingElsewhereIsReplaced) {
  // Same file name as initname would give, but its Exec starts another program.
  WriteFile(desktop() / "Star.desktop",
            "[Desktop Entry]\nType=Application\nName=Star\nExec=/usr/games/other %U\n");
  // kCreated rather than kExists: the file is rewritten in place, and the listing still shows one
  // file.
  EXPECT_EQ(app::EnsureDesktopEntry(Place(Program()), "Star"), DesktopEntryResult::kCreated);
  EXPECT_EQ(Listing(), std::set<std::string>{"Star.desktop"});
  EXPECT_EQ(app::ReadEntryProgram((desktop() / "Star.desktop").string()), Program());
}

// Whatever the program's path holds, the entry starts exactly that program.
TEST_F(DesktopEntryTest, ExecQuotingRoundTrips) {
  // Spaces, double and single quotes, shell characters, a backslash, percent signs and field-code
  // look-alikes, control characters, "=", ";", "#" and non-ASCII text.
  const std::string paths[] = {
      "/home/u/my games/star launcher", "/home/u/my \"star\" game/launcher",
      "/home/u/it's/launcher",          "/home/u/$HOME`id`/x",
      "/home/u/back\\slash/x",          "/home/u/100%/x %f",
      "/home/u/new\nline\ttab/x",       "/home/u/a=b;c#d/星辰",
  };
  // Each pass overwrites the same e.desktop.
  for (const std::string& path : paths) {
    const fs::path entry = desktop() / "e.desktop";
    WriteFile(entry, app::DesktopEntryText("Star", path));
    // On a mismatch the generated entry text is printed.
    EXPECT_EQ(app::ReadEntryProgram(entry.string()), path) << app::DesktopEntryText("Star", path);
  }
  // Inside a quoted Exec argument a double quote becomes backslash-quote, and the string escaping
  // of desktop entry values then doubles that backslash, so the file holds two backslashes before
  // each quote.
  EXPECT_NE(app::DesktopEntryText("Star", "/home/u/my \"star\" game/launcher")
                .find("\nExec=\"/home/u/my \\\\\"star\\\\\" game/launcher\"\n"),
            std::string::npos);
  // Entries written by others: unquoted programs with arguments and field
  // codes, other groups before the main one.
  const std::pair<std::string, std::string> foreign[] = {
      {"[Desktop Entry]\nExec=/opt/star/launcher --x %U\n", "/opt/star/launcher"},
      {"# c\n[Desktop Action new]\nExec=/bin/false\n[Desktop Entry]\nExec=\"/opt/a b\" x\n",
       "/opt/a b"},
      {"[Desktop Entry]\nName=no exec\n", ""},
  };
  // Row 1: an unquoted Exec ends at the first space, so "--x %U" is dropped. Row 2: the Exec in
  // [Desktop Action new] is ignored, and a quoted path keeps its space. Row 3: with no Exec, no
  // program is returned.
  for (const auto& [text, program] : foreign) {
    const fs::path entry = desktop() / "f.desktop";
    WriteFile(entry, text);
    // value_or("") lets the row without Exec expect an empty string.
    EXPECT_EQ(app::ReadEntryProgram(entry.string()).value_or(""), program) << text;
  }
}

}  // namespace
