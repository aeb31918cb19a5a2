// launcher-pack: packing folders and zips, refusing settings the launcher
// would refuse, warnings for missing images, --dump.
#include "tools/launcher-pack/pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "config/launcher_config.h"
#include "config/memory_zip.h"
#include "flash/player_source.h"
#include "test_util.h"
#include "tests/platform/test_images.h"
#include "tests/support/child_process.h"

namespace launcher_pack {
namespace {

using config_test::Bytes;
using config_test::Concat;
using config_test::MakeZip;
using config_test::ReadFile;
using config_test::TempDir;
using config_test::ToBytes;
using config_test::WriteFile;

// Root of the source tree, taken from the LAUNCHER_SOURCE_DIR macro, for reading the sample and
// expected files.
const std::string kSourceDir = LAUNCHER_SOURCE_DIR;

// Settings that need no images at all except the four fixed ones: one html
// area, 19 pictures, game buttons on valid pictures.
std::string QuietSettings(const std::string& extra = "") {
  std::string s = "[global]\nlinkCount=1\npicCount=19\n";
  // All eight edge pieces point at picture 1.
  for (int k = 1; k <= 8; ++k) s += "edgeImage" + std::to_string(k) + "=1\n";
  // extra is placed inside [global], before [link1], so its keys are global unless it opens its
  // own sections.
  s += extra +
       "\n[link1]\ntype=4\n[gamePic1]\nwidth=4\nheight=4\n[gamePic18]\nwidth=4\nheight=4\n"
       "[gamePic19]\ncount=7\n";
  return s;
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, ToBytes(text));
}

// A PNG the launcher decodes; as a sprite sheet it holds gamePic1 (4x4)
// three times over (a game button's states).
std::string Png() {
  // A 16x16 image of a single colour, encoded by the platform test helper.
  Bytes png = platform_test::EncodePng(platform_test::Solid(16, 16, 0x336699));
  return std::string(png.begin(), png.end());
}

// Seven files: cg.txt plus six images, all the same PNG, so a packed archive of this folder has 7
// entries.
void WriteQuietFolder(const std::string& folder, const std::string& settings) {
  WriteText(folder + "/cg.txt", settings);
  for (const char* name :
       {"main1.png", "update.png", "style.png", "logo.png", "7_n.png", "7_d.png"}) {
    WriteText(folder + "/" + name, Png());
  }
}

// A failed Open is recorded as a test failure; the names are returned either way.
std::vector<std::string> EntriesOf(const Bytes& zip) {
  config::MemoryZip z;
  EXPECT_TRUE(z.Open(zip.data(), zip.size()));
  return z.EntryNames();
}

TEST(Pack, ZipConfigFolderNamesEntriesUnderConfig) {
  TempDir dir;
  std::string folder = dir / "mygame";
  WriteText(folder + "/cg.txt", "[global]\n");
  WriteText(folder + "/main1.png", "png");
  WriteText(folder + "/sub/deep/x.txt", "x");
  WriteText(folder + "/B.png", "b");
  std::string error;
  auto zip = ZipConfigFolder(folder, &error);
  ASSERT_TRUE(zip) << error;
  // Entries are the folder's relative paths under config/, sorted byte-wise, which puts "B.png"
  // before "cg.txt".
  EXPECT_EQ(EntriesOf(*zip),
            (std::vector<std::string>{"config/B.png", "config/cg.txt", "config/main1.png",
                                      "config/sub/deep/x.txt"}));
  config::MemoryZip z;
  ASSERT_TRUE(z.Open(zip->data(), zip->size()));
  EXPECT_EQ(z.Read("config/sub/deep/x.txt"), ToBytes("x"));
  // A missing folder gives nullopt and fills error.
  EXPECT_FALSE(ZipConfigFolder(dir / "missing", &error));
  EXPECT_FALSE(error.empty());
}

TEST(Pack, StripPackage) {
  Bytes program = ReadFile("/bin/true");
  std::string error;
  // A program with nothing appended comes back unchanged, and an appended zip is cut off at the
  // image end.
  EXPECT_EQ(StripPackage(program, &error), program);
  EXPECT_EQ(StripPackage(Concat(program, MakeZip({{"a", "b"}})), &error), program);
  EXPECT_FALSE(StripPackage(ToBytes("#!/bin/sh\n"), &error));
  EXPECT_NE(error.find("neither an ELF nor a PE"), std::string::npos);
  // With 100 bytes dropped, the image's computed end lies past the file's size, which is refused
  // as "shorter".
  Bytes truncated(program.begin(), program.end() - 100);
  EXPECT_FALSE(StripPackage(truncated, &error));
  EXPECT_NE(error.find("shorter"), std::string::npos);
}

TEST(Pack, PackFolderThenRepackReplacesPackage) {
  TempDir dir;
  Bytes program = ReadFile("/bin/true");
  WriteFile(dir / "launcher", program);
  WriteQuietFolder(dir / "one", QuietSettings("title=first"));
  // The options are the launcher, the configuration source and the output path, in that order.
  PackResult r = Pack({dir / "launcher", dir / "one", dir / "game"});
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  // r.warnings[0] is streamed only when the expectation fails, that is, only when warnings is not
  // empty.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
  // The package starts right after the program's own bytes.
  EXPECT_EQ(r.package_offset, program.size());
  EXPECT_EQ(r.entry_count, 7u);

  struct stat st {};
  ASSERT_EQ(stat((dir / "game").c_str(), &st), 0);
  // The output must be executable with mode 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  Bytes game = ReadFile(dir / "game");
  EXPECT_EQ(game.size(), program.size() + r.package_size);
  EXPECT_TRUE(std::equal(program.begin(), program.end(), game.begin()));

  {
    // Reads the package back through the launcher's loader: OpenPackage, then the settings entry,
    // then the parsed configuration, in that order.
    LauncherConfig config;
    ASSERT_TRUE(config.OpenPackage(dir / "game"));
    ASSERT_TRUE(config.LoadSettingsEntry());
    ASSERT_TRUE(config.LoadConfig());
    EXPECT_EQ(config.settings().title, "first");
  }
  // The packed launcher still runs.
  EXPECT_EQ(test_support::RunProgram({dir / "game"}), 0);

  // Re-pack the packed launcher with another folder, in place.
  WriteQuietFolder(dir / "two", QuietSettings("title=second"));
  WriteText(dir / "two/extra.png", "extra");
  // Input and output are the same file; its old package is stripped first, so the new one lands at
  // the same offset.
  PackResult r2 = Pack({dir / "game", dir / "two", dir / "game"});
  ASSERT_TRUE(r2.ok) << (r2.errors.empty() ? "" : r2.errors[0]);
  EXPECT_EQ(r2.package_offset, program.size());  // the old package is gone
  Bytes game2 = ReadFile(dir / "game");
  EXPECT_EQ(game2.size(), program.size() + r2.package_size);
  LauncherConfig config;
  ASSERT_TRUE(config.OpenPackage(dir / "game"));
  ASSERT_TRUE(config.LoadSettingsEntry());
  ASSERT_TRUE(config.LoadConfig());
  EXPECT_EQ(config.settings().title, "second");
  // Seven files plus extra.png.
  EXPECT_EQ(config.EntryNames().size(), 8u);
  // No temporary files are left behind.
  size_t files = 0;
  // Counts regular files only, so the folders are not counted and any leftover temporary file
  // would raise the count.
  for (const auto& e : std::filesystem::directory_iterator(zklib::os::PathFromUtf8(dir.path()))) {
    files += e.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 2u);  // launcher, game
}

TEST(Pack, ReadyZipIsAppendedAsIs) {
  TempDir dir;
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  Bytes zip = MakeZip({{"config/cg.txt", QuietSettings()},
                       {"config/main1.png", Png()},
                       {"config/update.png", Png()},
                       {"config/style.png", Png()},
                       {"config/logo.png", Png()},
                       {"config/7_n.png", Png()},
                       {"config/7_d.png", Png()}});
  WriteFile(dir / "config.zip", zip);
  // A zip input is not rebuilt; its bytes must form the output's tail unchanged.
  PackResult r = Pack({dir / "launcher", dir / "config.zip", dir / "out"});
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_TRUE(r.warnings.empty());
  Bytes out = ReadFile(dir / "out");
  EXPECT_TRUE(std::equal(zip.begin(), zip.end(), out.end() - static_cast<long>(zip.size())));
}

// One refusal: the files to write under cfg/, and the substrings that the single error must
// contain.
struct RefusalCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // folder contents
  std::vector<std::string> expected;                       // substrings of the error
};

TEST(Pack, RefusesWhatTheLauncherRefuses) {
  // Each error pairs the launcher's message with a reason from the packer, such as the required
  // aesKey length or the entry name that a case-sensitive lookup missed.
  const RefusalCase cases[] = {
      {"aesKey of 15 bytes",
       {{"cg.txt", "[global]\nlinkCount=1\naesKey=123456789012345\n"}},
       {"message box: load fail: len error", "aesKey must be exactly 16 bytes"}},
      {"linkCount 0", {{"cg.txt", "[global]\nlinkCount=0\n"}}, {"linkCount must be 1 or more"}},
      {"no cg.txt",
       {{"main1.png", "x"}},
       {"message box: 启动失败: 读取ini文件失败", "no entry \"config/cg.txt\""}},
      {"CG.TXT",
       {{"CG.TXT", "[global]\nlinkCount=1\n"}},
       {"启动失败: 读取ini文件失败", "\"config/CG.TXT\": entry names are case-sensitive"}},
      {"huge count", {{"cg.txt", "[global]\nlinkCount=2000000000\n"}}, {"linkCount is 2000000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "launcher", ReadFile("/bin/true"));
    for (const auto& [name, text] : c.files) WriteText(dir / ("cfg/" + name), text);
    PackResult r = Pack({dir / "launcher", dir / "cfg", dir / "out"});
    // A refusal writes nothing: no output, and, as checked below, no temporary file beside the
    // launcher.
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.errors.size(), 1u);
    for (const std::string& part : c.expected) {
      EXPECT_NE(r.errors[0].find(part), std::string::npos) << r.errors[0];
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(zklib::os::PathFromUtf8(dir.path()))) {
      files += e.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1u);  // only the launcher: no temporary file left
  }
}

TEST(Pack, InputErrors) {
  TempDir dir;
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  WriteQuietFolder(dir / "cfg", QuietSettings());
  WriteText(dir / "script", "#!/bin/sh\n");
  WriteText(dir / "notzip", "hello");
  // Each case breaks one input: a missing launcher, a script as the launcher, a missing or non-zip
  // configuration, and an output in a folder that does not exist.
  struct Case {
    PackOptions options;
    std::string expected;
  } cases[] = {
      {{dir / "missing", dir / "cfg", dir / "out"}, "cannot open"},
      {{dir / "script", dir / "cfg", dir / "out"}, "neither an ELF nor a PE"},
      {{dir / "launcher", dir / "nothing", dir / "out"}, "cannot open"},
      {{dir / "launcher", dir / "notzip", dir / "out"}, "neither a folder nor a zip"},
      {{dir / "launcher", dir / "cfg", dir / "no/such/dir/out"}, "no such folder"},
  };
  for (const auto& c : cases) {
    PackResult r = Pack(c.options);
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors[0].find(c.expected), std::string::npos) << r.errors[0];
  }
}

// What only degrades is written with warnings (what stops a screen is
// refused: tests/tools).
TEST(Pack, WarnsAboutWhatOnlyDegrades) {
  TempDir dir;
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  // The extra keys follow linkCount=1 and edgeImage3=1 in [global]; the expected [link2] and
  // edgeImage3=20 warnings show that the later values are the ones read.
  WriteQuietFolder(dir / "cfg", QuietSettings("gameButtonCount=2\nserver=updates.example\n"
                                              "edgeImage3=20\nlinkCount=2\n[link2]\ntype=7\n"
                                              "[gamebutton1]\nimage=1\n"
                                              "[gamebutton2]\nimage=0\n"));
  PackResult r = Pack({dir / "launcher", dir / "cfg", dir / "out"});
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  std::vector<std::string> names;
  // Only each warning's text before its first ':' is compared, in the order given.
  for (const std::string& w : r.warnings) names.push_back(w.substr(0, w.find(':')));
  EXPECT_EQ(names, (std::vector<std::string>{
                       "[link2] has type 7",
                       "no updatePublicKey is configured",
                       "edgeImage3=20 is not a picture number 1..19",
                       "[gamebutton2] image=0 is not a picture number 1..19",
                   }));
  // Warnings still let the output be written.
  EXPECT_TRUE(std::filesystem::exists(dir / "out"));
}

TEST(Pack, WarnsAboutFewPicturesAndPiecesOutsideTheSheet) {
  // ValidatePackage loads the settings into config, and CheckPackage then reads config to produce
  // warnings.
  LauncherConfig config;
  // A 100x40 PNG header is enough for the size check.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
               'I',  'H', 'D', 'R', 0,    0,    0,    100,  0, 0, 0, 40};
  // edgeImage2=2 makes gamePic2 frame piece 2, and gameButtonCount=1 with image=3 makes gamePic3
  // the button's images.
  std::string settings =
      "[global]\nlinkCount=1\npicCount=3\nedgeImage1=1\nedgeImage2=2\nedgeImage3=1\n"
      "edgeImage4=1\nedgeImage5=1\nedgeImage6=1\nedgeImage7=1\nedgeImage8=1\n"
      "gameButtonCount=1\n[link1]\ntype=4\n"
      "[gamePic1]\nx=0\ny=0\nwidth=10\nheight=10\n"
      "[gamePic2]\nx=95\ny=0\nwidth=10\nheight=10\n"
      "[gamePic3]\nx=0\ny=0\nwidth=10\nheight=13\ninterval=2\n"
      "[gamebutton1]\nimage=3\n";
  Bytes zip = MakeZip(
      {{"config/cg.txt", settings}, {"config/style.png", std::string(png.begin(), png.end())}});
  Validation v = ValidatePackage(config, zip);
  ASSERT_TRUE(v.ok);
  std::vector<std::string> w = CheckPackage(config);
  auto has = [&](const std::string& part) {
    for (const auto& s : w) {
      if (s.find(part) != std::string::npos) return true;
    }
    return false;
  };
  // gamePic2 spans x 95 to 105, past the width of 100.
  EXPECT_TRUE(
      has("gamePic2 (frame piece 2) at 95,0 size 10x10 does not lie inside "
          "config/style.png (100x40)"));
  // A button's images stand three high with the interval between them: 3*13 + 2*2 = 43 rows, past
  // the height of 40.
  EXPECT_TRUE(has("gamePic3 (images of [gamebutton1]) at 0,0 size 10x43"));
  // gamePic1, 10x10 at the origin, lies inside the sheet and gets no warning.
  EXPECT_FALSE(has("gamePic1 ("));
}

// Runs the tool in-process with argv[0] set to "launcher-pack". It returns stdout, sets *status to
// the exit status, and copies stderr only when err_text is given. argv holds pointers into args,
// which live until the call returns.
std::string RunTool(std::vector<std::string> args, int* status, std::string* err_text = nullptr) {
  std::vector<const char*> argv{"launcher-pack"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  *status = RunLauncherPack(static_cast<int>(argv.size()), argv.data(), out, err);
  if (err_text) *err_text = err.str();
  return out.str();
}

TEST(Pack, CommandLine) {
  int status;
  std::string err;
  // The exit status is 0 for help, 2 for a bad command line, and 1 for refused input.
  EXPECT_NE(RunTool({"--help"}, &status).find("Usage:"), std::string::npos);
  EXPECT_EQ(status, 0);
  RunTool({}, &status, &err);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("Usage:"), std::string::npos);
  RunTool({"--bogus"}, &status, &err);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("unknown argument '--bogus'"), std::string::npos);
  RunTool({"--launcher", "x", "--config", "y"}, &status, &err);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("missing --output"), std::string::npos);
  // An option without its value, and --dump together with --output, are both usage errors.
  RunTool({"--launcher"}, &status, &err);
  EXPECT_EQ(status, 2);
  RunTool({"--dump", "a", "--output", "b"}, &status, &err);
  EXPECT_EQ(status, 2);

  TempDir dir;
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  WriteQuietFolder(dir / "cfg", QuietSettings());
  // Both --launcher=path and --launcher path forms are accepted.
  std::string out = RunTool(
      {"--launcher=" + (dir / "launcher"), "--config", dir / "cfg", "--output", dir / "game"},
      &status, &err);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(out.find("wrote"), std::string::npos);
  EXPECT_EQ(err, "");
  // A short aesKey is refused with the launcher's message, and nothing is written.
  WriteText(dir / "cfg/cg.txt", "[global]\nlinkCount=1\naesKey=short\n");
  RunTool({"--launcher", dir / "launcher", "--config", dir / "cfg", "--output", dir / "game2"},
          &status, &err);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("load fail: len error"), std::string::npos) << err;
  EXPECT_NE(err.find("nothing written"), std::string::npos);
}

TEST(Dump, EveryKindOfInput) {
  TempDir dir;
  // The ";port" after the value is dropped, so the dump line reads 9027.
  std::string settings = QuietSettings("connectPort=9027 ;port");
  WriteQuietFolder(dir / "cfg", settings);
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  ASSERT_TRUE(Pack({dir / "launcher", dir / "cfg", dir / "game"}).ok);
  WriteFile(dir / "cfg.zip", MakeZip({{"config/cg.txt", settings}}));
  // A folder, a bare cg.txt, a zip and a packed program must all give the same setting line.
  for (std::string input : {dir / "cfg", dir / "cfg/cg.txt", dir / "cfg.zip", dir / "game"}) {
    SCOPED_TRACE(input);
    DumpResult d = Dump(input);
    ASSERT_TRUE(d.ok) << (d.errors.empty() ? "" : d.errors[0]);
    EXPECT_NE(std::find(d.lines.begin(), d.lines.end(), "global.connectPort=9027"), d.lines.end());
  }
}

TEST(Dump, RefusedSettings) {
  TempDir dir;
  // Settings the dump refuses, each with status 1: linkCount 0, linkCount absent, and an aesKey of
  // one byte.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"[global]\nlinkCount=0\n", "linkCount must be 1 or more (it is 0)"},
      {"[global]\n", "linkCount must be 1 or more"},
      {"[global]\nlinkCount=1\naesKey=x\n", "\"load fail: len error\""},
  };
  for (const auto& c : cases) {
    WriteText(dir / "cg.txt", c.text);
    int status;
    std::string err;
    RunTool({"--dump", dir / "cg.txt"}, &status, &err);
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
  }
  // A program with nothing appended: the launcher's message.
  int status;
  std::string err;
  RunTool({"--dump", "/bin/true"}, &status, &err);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("没有附加配置文件,请打包配置文件"), std::string::npos) << err;
  // A missing file and an empty folder are refused as well, the empty folder with the launcher's
  // ini read failure.
  RunTool({"--dump", dir / "missing.txt"}, &status, &err);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
  std::filesystem::create_directories(dir / "empty");
  RunTool({"--dump", dir / "empty"}, &status, &err);
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("读取ini文件失败"), std::string::npos) << err;
}

// The sample configuration: its dump is exactly the expected listing.
TEST(Sample, DumpMatchesExpected) {
  int status;
  std::string err;
  // The sample's dump must equal the stored listing byte for byte, so a change to the dump format
  // or to the sample means changing that data file too.
  std::string out = RunTool({"--dump", kSourceDir + "/samples/demo/cg.txt"}, &status, &err);
  ASSERT_EQ(status, 0) << err;
  Bytes expected = ReadFile(kSourceDir + "/tests/config/data/demo_dump.txt");
  EXPECT_EQ(out, std::string(expected.begin(), expected.end()));
}

// The sample with generated images packs without a single warning.
TEST(Sample, PacksWithoutWarnings) {
  TempDir dir;
  std::string cfg = dir / "config";
  std::filesystem::create_directories(cfg);
  std::filesystem::copy_file(kSourceDir + "/samples/demo/cg.txt", cfg + "/cg.txt");
  // The sample's images come from a Python script that writes into cfg; python3 must be on PATH.
  ASSERT_EQ(test_support::RunProgram(
                {"/usr/bin/env", "python3", kSourceDir + "/samples/generate_images.py", cfg}),
            0);
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  PackResult r = Pack({dir / "launcher", cfg, dir / "game"});
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  // The sample names an update server; its key is the operator's own.
  for (const std::string& w : r.warnings) {
    // Any warning other than the missing update key fails the test.
    if (!w.starts_with("no updatePublicKey is configured")) ADD_FAILURE() << w;
  }
  LauncherConfig config;
  ASSERT_TRUE(config.OpenPackage(dir / "game"));
  auto main1 = config.ReadEntry("config/main1.png");
  ASSERT_TRUE(main1);
  // Bytes 1 to 3 of a PNG signature spell "PNG".
  EXPECT_EQ(std::string(main1->begin() + 1, main1->begin() + 4), "PNG");
}

}  // namespace
}  // namespace launcher_pack

namespace launcher_pack {
namespace {

// A WebAssembly module with only a "target_features" custom section naming
// `features` (each with its '+' prefix).
std::string WasmWithFeatures(const std::vector<std::string>& features) {
  // The custom section payload is the name length 15, "target_features", a count, then each
  // feature as '+', a length byte and the name; single-byte counts and lengths hold only while
  // each is below 128.
  std::string payload = std::string(1, '\x0f') + "target_features";
  payload += static_cast<char>(features.size());
  for (const std::string& f : features) payload += "+" + std::string(1, char(f.size())) + f;
  // The module is "\0asm" with version 1, then section id 0 (custom) with a one-byte size, which
  // limits the payload to 127 bytes.
  return std::string("\0asm\x01\0\0\0", 8) + '\0' + static_cast<char>(payload.size()) + payload;
}

TEST(PackPlayer, WasmBuildWithExtensionsIsToldApart) {
  // simd128 counts as an extension; mutable-globals and sign-ext do not.
  EXPECT_TRUE(flash::WasmUsesExtensions(WasmWithFeatures({"mutable-globals", "simd128"})));
  EXPECT_FALSE(flash::WasmUsesExtensions(WasmWithFeatures({"mutable-globals", "sign-ext"})));
  EXPECT_FALSE(flash::WasmUsesExtensions("not a module"));
  std::string cut = WasmWithFeatures({"simd128"});
  // Three bytes short, the section runs past the module's end, and the answer is false.
  EXPECT_FALSE(flash::WasmUsesExtensions(cut.substr(0, cut.size() - 3)));
}

// A player folder as npm and the build lay it out, with both builds.
void WritePlayerFolder(const std::string& dir, bool tell_apart = true) {
  WriteText(dir + "/index.html", "<html>");
  WriteText(dir + "/player.js", "player");
  WriteText(dir + "/ruffle/ruffle.js", "loader");
  WriteText(dir + "/ruffle/core.ruffle.aa.js", "chunk a");
  WriteText(dir + "/ruffle/core.ruffle.bb.js", "chunk b");
  WriteText(dir + "/ruffle/core.ruffle.aa.js.map", "map");
  WriteText(dir + "/ruffle/LICENSE_MIT", "mit");
  WriteText(dir + "/ruffle/README.md", "readme");
  // 11.wasm never uses extensions; 22.wasm uses simd128 only when the builds are meant to be told
  // apart.
  WriteText(dir + "/ruffle/11.wasm", WasmWithFeatures({"sign-ext"}));
  WriteText(dir + "/ruffle/22.wasm", WasmWithFeatures({tell_apart ? "simd128" : "sign-ext"}));
}

TEST(PackPlayer, PlayerFilesGoUnderPlayerBesideTheConfiguration) {
  TempDir dir;
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  WriteQuietFolder(dir / "cfg", QuietSettings());
  WritePlayerFolder(dir / "player");
  // The positional fields are launcher, config and output, as in the other Pack calls; the player
  // options are set afterwards.
  PackOptions options{dir / "launcher", dir / "cfg", dir / "game"};
  options.with_player = true;
  options.player_dir = dir / "player";
  PackResult r = Pack(options);
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  // Seven of the ten files are packed: the source map, README.md and the simd128 build are left
  // out.
  EXPECT_EQ(r.player_files, 7u);

  LauncherConfig config;
  ASSERT_TRUE(config.OpenPackage(dir / "game"));
  ASSERT_TRUE(config.LoadSettingsEntry());
  ASSERT_TRUE(config.LoadConfig());
  std::vector<std::string> player;
  for (const std::string& name : config.EntryNames())
    if (name.starts_with("player/")) player.push_back(name);
  // Listed in the order the entries appear in the package.
  const std::vector<std::string> expected = {"player/index.html",
                                             "player/player.js",
                                             "player/ruffle/ruffle.js",
                                             "player/ruffle/LICENSE_MIT",
                                             "player/ruffle/core.ruffle.aa.js",
                                             "player/ruffle/core.ruffle.bb.js",
                                             "player/ruffle/11.wasm"};
  EXPECT_EQ(player, expected);
  EXPECT_EQ(config.ReadEntry("player/player.js"), ToBytes("player"));
  // ArchiveBytes spans the whole appended package.
  EXPECT_EQ(config.ArchiveBytes().size(), config.PackageLength());
  // The WebAssembly is stored, to be served as it lies; the rest deflated.
  config::MemoryZip zip;
  ASSERT_TRUE(zip.Open(config.ArchiveBytes().data(), config.ArchiveBytes().size()));
  // A stored entry yields the file's exact bytes in place; a deflated one gives no view.
  for (const std::string& name : expected) {
    ASSERT_TRUE(zip.Locate(name, true)) << name;
    const auto stored = zip.StoredCurrent();
    EXPECT_EQ(stored.has_value(), name.ends_with(".wasm")) << name;
    if (stored) {
      EXPECT_EQ(Bytes(stored->begin(), stored->end()), ReadFile(dir / "player/ruffle/11.wasm"));
    }
  }

  // Builds that cannot be told apart, or all asked for: both go in.
  WritePlayerFolder(dir / "plain", /*tell_apart=*/false);
  options.player_dir = dir / "plain";
  r = Pack(options);
  ASSERT_TRUE(r.ok);
  // When neither build uses extensions, both are packed, with one warning.
  EXPECT_EQ(r.player_files, 8u);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("all 2 builds are packed"), std::string::npos);
  options.player_dir = dir / "player";
  options.all_player_builds = true;
  // all_player_builds packs both builds even when they can be told apart.
  EXPECT_EQ(Pack(options).player_files, 8u);
}

TEST(PackPlayer, RefusesWhatWouldMixWithThePlayer) {
  TempDir dir;
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  WritePlayerFolder(dir / "player");
  const std::string png = Png();
  // The config zip already holds player/index.html, a name the player folder also supplies.
  WriteFile(dir / "config.zip", MakeZip({{"config/cg.txt", QuietSettings()},
                                         {"config/main1.png", png},
                                         {"config/update.png", png},
                                         {"config/style.png", png},
                                         {"config/logo.png", png},
                                         {"config/7_n.png", png},
                                         {"config/7_d.png", png},
                                         {"player/index.html", "operator's own"}}));
  PackOptions options{dir / "launcher", dir / "config.zip", dir / "game"};
  options.with_player = true;
  options.player_dir = dir / "player";
  PackResult r = Pack(options);
  EXPECT_FALSE(r.ok);
  ASSERT_FALSE(r.errors.empty());
  // The error names the clashing entry.
  EXPECT_NE(r.errors[0].find("\"player/index.html\""), std::string::npos) << r.errors[0];
  // A folder without the player files.
  options.player_dir = dir / "nothing";
  r = Pack(options);
  EXPECT_FALSE(r.ok);
  // After either refusal, no output exists.
  EXPECT_FALSE(std::filesystem::exists(dir / "game"));

  int status;
  std::string err;
  // --no-player and --player together are a usage error with status 2.
  RunTool({"--launcher", "l", "--config", "c", "--output", "o", "--no-player", "--player", "p"},
          &status, &err);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("exclude each other"), std::string::npos) << err;
}

}  // namespace
}  // namespace launcher_pack
