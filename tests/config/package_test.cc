// Finding and reading the package appended to a program file.
#include <gtest/gtest.h>

#include "config/launcher_config.h"
#include "test_util.h"

namespace {

using config::Error;
using config_test::Box;
using config_test::BoxesOf;
using config_test::Bytes;
using config_test::Concat;
using config_test::MakePe;
using config_test::MakeZip;
using config_test::ReadFile;
using config_test::TempDir;
using config_test::ToBytes;
using config_test::WriteFile;

// Smallest settings text that LoadConfig accepts, since linkCount must be 1 or more; the archives
// below use it wherever only the opening step is under test.
const char kMinimal[] = "[global]\nlinkCount=1\n";
// Expected boxes as text and caption pairs, compared against BoxesOf; each failure kind maps to
// exactly one of these.
const Box kNoPackage{"没有附加配置文件,请打包配置文件", "启动失败"};
const Box kOpenZip{"OpenZip失败", "启动失败"};
const Box kNoIni{"读取ini文件失败", "启动失败"};
const Box kNoPicture{"读取图片失败", "启动失败"};

// Uses a real ELF program as the executable part, so these tests need /bin/true to exist; an
// unreadable file would give empty bytes and change every ELF case.
Bytes TrueProgram() {
  return ReadFile("/bin/true");
}

// One row of the opening table: `opens` is checked both against the returned Result and against
// IsPackageOpen(), and an empty `boxes` means success.
struct OpenCase {
  const char* name;
  Bytes file;
  bool opens;
  std::vector<Box> boxes;
};

TEST(Package, OpenTable) {
  Bytes zip = MakeZip({{"config/cg.txt", kMinimal}});
  Bytes elf = TrueProgram();
  // The last section starts at 0x1800 and holds 0x400 bytes, so it ends at 0x1C00, exactly the
  // image size; anything appended to this image therefore starts right where the sections end.
  Bytes pe = MakePe(0x80, 4, 0x1800, 0x400, 0x1C00);
  // Here the last section ends at 0x1800 + 0x800 = 0x2000, but with 0x100 bytes appended the file
  // is only 0x1D00 long, so the computed package length is 0x1D00 - 0x2000, below zero.
  Bytes pe_past_end = MakePe(0x80, 4, 0x1800, 0x800, 0x1C00);  // claims 0x2000
  Bytes pe_bad = MakePe(0x80, 4, 0x1800, 0x400, 0x1C00);
  // Overwrites the header pointer at 0x3C with 0xFFFFFF00, far past the end of the file, while the
  // zip appended below stays intact.
  config_test::PutLE(pe_bad, 0x3C, 0xFFFFFF00, 4);

  // Only an executable with a zip after it opens; a bare zip, a script or an empty file is not
  // taken as a package at all, and a non-zip tail gives the OpenZip box instead.
  const OpenCase cases[] = {
      {"ELF, nothing appended", elf, false, {kNoPackage}},
      {"ELF + zip", Concat(elf, zip), true, {}},
      {"ELF + not a zip", Concat(elf, ToBytes("hello, this is not an archive")), false, {kOpenZip}},
      {"PE, nothing appended", pe, false, {kNoPackage}},
      {"PE + zip", Concat(pe, zip), true, {}},
      {"PE + not a zip", Concat(pe, Bytes(300, 7)), false, {kOpenZip}},
      // The last section claims more than the file holds: length <= 0.
      {"PE section past end + zip", Concat(pe_past_end, Bytes(0x100, 0)), false, {kNoPackage}},
      // Unreadable headers: no package, never an out-of-bounds read.
      {"PE header outside file + zip", Concat(pe_bad, zip), false, {kNoPackage}},
      {"bare zip (no executable)", zip, false, {kNoPackage}},
      {"text file", ToBytes("#!/bin/sh\necho hi\n"), false, {kNoPackage}},
      {"empty file", Bytes{}, false, {kNoPackage}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / "launcher";
    WriteFile(path, c.file);
    // A fresh config per case, so a package opened by an earlier row cannot make a later row look
    // open.
    LauncherConfig config;
    const config::Result opened = config.OpenPackage(path);
    EXPECT_EQ(static_cast<bool>(opened), c.opens);
    EXPECT_EQ(config.IsPackageOpen(), c.opens);
    EXPECT_EQ(BoxesOf(opened), c.boxes);
  }
}

// An unreadable program (missing path, empty path or a directory) fails with kProgramUnreadable
// but shows no box, unlike every failure in the table above.
TEST(Package, MissingFileIsSilent) {
  LauncherConfig config;
  TempDir dir;
  for (const std::string& path :
       {std::string("/nonexistent/launcher"), std::string(), dir.path() /* a directory */}) {
    const config::Result opened = config.OpenPackage(path);
    EXPECT_EQ(opened.error(), Error::kProgramUnreadable) << path;
    EXPECT_TRUE(BoxesOf(opened).empty());
  }
}

TEST(Package, OffsetAndEntries) {
  TempDir dir;
  Bytes elf = TrueProgram();
  Bytes zip = MakeZip({{"config/cg.txt", kMinimal},
                       {"config/main1.png", "PNGDATA"},
                       {"config/progress.png", "unused"}});
  WriteFile(dir / "l", Concat(elf, zip));
  LauncherConfig config;
  ASSERT_TRUE(config.OpenPackage(dir / "l"));
  // The package starts right after the ELF bytes and runs to the end of the file, so offset and
  // length equal the two part sizes.
  EXPECT_EQ(config.PackageOffset(), elf.size());
  EXPECT_EQ(config.PackageLength(), zip.size());
  EXPECT_EQ(config.ReadEntry("config/main1.png"), ToBytes("PNGDATA"));
  EXPECT_TRUE(config.HasEntry("config/progress.png"));
  // Entry names match byte for byte, so a name that differs only in letter case is not found.
  EXPECT_FALSE(config.HasEntry("config/Main1.png"));
  EXPECT_FALSE(config.ReadEntry("config/MAIN1.PNG"));
  EXPECT_EQ(config.EntryNames().size(), 3u);
  EXPECT_FALSE(config.ReadEntry("config/logo.png"));
  // Checks only the box mapped to kEntryMissing, the one shown when a picture entry cannot be
  // read.
  EXPECT_EQ(BoxesOf(Error::kEntryMissing), std::vector<Box>{kNoPicture});
  // Extra entries are ignored: the settings load.
  EXPECT_TRUE(config.LoadSettingsEntry("config/cg.txt"));
  EXPECT_TRUE(config.LoadConfig());
}

// Reading must still work after the file is removed, so entries cannot be fetched by opening the
// path again.
TEST(Package, FileStaysOpenAfterUnlink) {
  TempDir dir;
  WriteFile(dir / "l", Concat(TrueProgram(), MakeZip({{"config/cg.txt", kMinimal}})));
  LauncherConfig config;
  ASSERT_TRUE(config.OpenPackage(dir / "l"));
  std::filesystem::remove(dir / "l");
  EXPECT_EQ(config.ReadEntry("config/cg.txt"), ToBytes(kMinimal));
}

// A second successful open replaces the first package, and a failed open leaves no package at all,
// not the previous one.
TEST(Package, ReopenReplacesPackage) {
  TempDir dir;
  WriteFile(dir / "a", Concat(TrueProgram(), MakeZip({{"x", "from a"}})));
  WriteFile(dir / "b", Concat(TrueProgram(), MakeZip({{"x", "from b"}})));
  LauncherConfig config;
  ASSERT_TRUE(config.OpenPackage(dir / "a"));
  ASSERT_TRUE(config.OpenPackage(dir / "b"));
  EXPECT_EQ(config.ReadEntry("x"), ToBytes("from b"));
  EXPECT_FALSE(config.OpenPackage(dir / "missing"));
  EXPECT_FALSE(config.IsPackageOpen());
  EXPECT_FALSE(config.ReadEntry("x"));
}

struct SettingsEntryCase {
  const char* name;
  Bytes zip;
  bool loads;
  std::vector<Box> boxes;
};

// The settings entry must be named exactly config/cg.txt; other letter cases, the root folder or a
// backslash fail with the ini box, while stored and deflated data both load, and so does an empty
// file.
TEST(Package, LoadSettingsEntryTable) {
  const SettingsEntryCase cases[] = {
      {"exact name", MakeZip({{"config/cg.txt", kMinimal}}), true, {}},
      {"stored, not deflated", MakeZip({{"config/cg.txt", kMinimal}}, false), true, {}},
      {"wrong case CG.TXT", MakeZip({{"config/CG.TXT", kMinimal}}), false, {kNoIni}},
      {"wrong case Config/", MakeZip({{"Config/cg.txt", kMinimal}}), false, {kNoIni}},
      {"at the root", MakeZip({{"cg.txt", kMinimal}}), false, {kNoIni}},
      {"backslash separator", MakeZip({{"config\\cg.txt", kMinimal}}), false, {kNoIni}},
      {"empty settings file", MakeZip({{"config/cg.txt", ""}}), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherConfig config;
    // OpenArchive reads a zip held in memory, so no executable and no offset search are involved.
    ASSERT_TRUE(config.OpenArchive(c.zip.data(), c.zip.size()));
    const config::Result loaded = config.LoadSettingsEntry("config/cg.txt");
    EXPECT_EQ(static_cast<bool>(loaded), c.loads);
    EXPECT_EQ(BoxesOf(loaded), c.boxes);
  }
}

TEST(Package, OpenArchiveRejectsNonZip) {
  LauncherConfig config;
  Bytes junk = ToBytes("junk junk junk junk junk junk");
  EXPECT_EQ(BoxesOf(config.OpenArchive(junk.data(), junk.size())), std::vector<Box>{kOpenZip});
  EXPECT_FALSE(config.IsPackageOpen());
}

// With no package open, entry reads fail, and LoadSettingsEntry() with no name reports the ini
// box.
TEST(Package, NoPackageMeansNoEntries) {
  LauncherConfig config;
  EXPECT_FALSE(config.ReadEntry("config/cg.txt"));
  EXPECT_EQ(BoxesOf(config.LoadSettingsEntry()), std::vector<Box>{kNoIni});
}

TEST(Package, OwnExecutableHasNoPackage) {
  // The test binary itself is an ELF without an appended archive.
  LauncherConfig config;
  // The no-package box rather than kProgramUnreadable shows that the no-argument form found and
  // read the running program.
  EXPECT_EQ(BoxesOf(config.OpenPackage()), std::vector<Box>{kNoPackage});
}

}  // namespace
