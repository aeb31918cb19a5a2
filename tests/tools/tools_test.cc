// The operator tools refuse what the launcher would refuse: launcher-pack's
// refusal table (what stops start-up or a screen, against what only
// degrades), launcher-sign's key check, and the tools' usage texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings_reference.h"
#include "tests/config/test_util.h"
#include "tests/platform/test_images.h"
#include "tools/cdn-publish/publish.h"
#include "tools/launcher-pack/pack.h"
#include "tools/launcher-sign/sign_tools.h"
#include "update/launcher_signature.h"

namespace {

using config_test::Bytes;
using config_test::ReadFile;
using config_test::TempDir;
using config_test::ToBytes;
using config_test::WriteFile;

using Tool = int (*)(int, const char* const*, std::ostream&, std::ostream&);

// One tool call's result; status stays -1 only if the tool never ran.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// argv[0] is a fixed "tool", so `args` begin at index 1 as on a real command line; the pointers
// refer into `args`, which outlives the call.
ToolRun RunTool(Tool tool, const std::vector<std::string>& args) {
  std::vector<const char*> argv{"tool"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  ToolRun run;
  run.status = tool(static_cast<int>(argv.size()), argv.data(), out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// A 16×16 single-colour PNG, returned as a string so it can be stored in the folder map beside the
// text files.
std::string Png() {
  Bytes png = platform_test::EncodePng(platform_test::Solid(16, 16, 0x336699));
  return std::string(png.begin(), png.end());
}

// A fresh key pair on each call; only the hex of the public half is kept, so nothing can later
// sign for it.
std::string ValidKeyHex() {
  update::PublicKey public_key{};
  update::SecretKey secret_key{};
  EXPECT_TRUE(update::GenerateKeyPair(public_key, secret_key));
  return update::ToHex(public_key);
}

// A configuration that reaches every screen: the intro, the launcher window
// with one button (link 2), the update dialog (close button 7) and the game
// window. `global` lines are added to [global]; later keys win.
std::map<std::string, std::string> GoodFolder(const std::string& global) {
  // picCount=19 makes gamePic19, the close button with count=7, exist; the "too few pictures" case
  // lowers it through `global`.
  std::string cg = "[global]\nlinkCount=2\npicCount=19\nBoPlaySwf=1\nserver=127.0.0.1\n";
  for (int k = 1; k <= 8; ++k) cg += "edgeImage" + std::to_string(k) + "=1\n";
  // `global` comes after the generated updatePublicKey, so a case's own updatePublicKey line
  // replaces it.
  cg += "updatePublicKey=" + ValidKeyHex() + "\n" + global +
        "\n[link1]\ntype=4\n[link2]\ntype=1\nurl=http://127.0.0.1/\n"
        "[gamePic1]\nwidth=4\nheight=4\n[gamePic18]\nwidth=4\nheight=4\n[gamePic19]\ncount=7\n";
  // The movie only needs to begin with the uncompressed SWF signature "FWS".
  std::map<std::string, std::string> files{{"cg.txt", cg}, {"launcher.swf", "FWS\x0a movie"}};
  // Images N_n and N_d belong to button N; the cases show 7_d as the close button's pressed image
  // and 2_n as [link2]'s button.
  for (const char* name : {"main1.png", "update.png", "style.png", "logo.png", "2_n.png", "2_d.png",
                           "7_n.png", "7_d.png"}) {
    files[name] = Png();
  }
  return files;
}

TEST(LauncherPack, RefusesWhatStopsStartUpOrAScreen) {
  constexpr char kBox[] = "message box \"启动失败: 读取图片失败\"";
  struct Case {
    const char* name;
    std::string global;                 // added to [global]
    std::vector<std::string> remove;    // files taken out of the folder
    std::vector<std::string> not_png;   // files replaced by other bytes
    std::vector<std::string> expected;  // substrings of the error; empty = packed
  } cases[] = {
      {"main image missing",
       "",
       {"main1.png"},
       {},
       {"config/main1.png is missing", "the launcher stops at start-up", kBox}},
      {"main image no PNG",
       "",
       {},
       {"main1.png"},
       {"config/main1.png is not a PNG image the launcher can decode",
        "the launcher stops at start-up"}},
      {"update image missing",
       "",
       {"update.png"},
       {},
       {"config/update.png is missing", "the update dialog stops", kBox}},
      {"sprite sheet no PNG",
       "",
       {},
       {"style.png"},
       {"config/style.png is not a PNG", "the update dialog stops"}},
      {"logo missing",
       "",
       {"logo.png"},
       {},
       {"config/logo.png is missing", "the game window stops", kBox}},
      {"close button pressed image missing",
       "",
       {"7_d.png"},
       {},
       {"config/7_d.png is missing", "gamePic19 count=7", "the update dialog stops", kBox}},
      {"launcher button image missing",
       "",
       {"2_n.png"},
       {},
       {"config/2_n.png is missing", "[link2]'s button", "the launcher window stops", kBox}},
      {"intro movie missing",
       "",
       {"launcher.swf"},
       {},
       {"config/launcher.swf is missing", "the intro stops", kBox}},
      {"too few pictures",
       "picCount=18",
       {},
       {},
       {"picCount is 18", "gamePic19 (close button)", "no game can start"}},
      {"key not hex",
       "updatePublicKey=xyz",
       {},
       {},
       {"updatePublicKey is not 64 hexadecimal digits (\"xyz\")",
        "the launcher refuses every update"}},
      {"key no curve point",
       "updatePublicKey=" + std::string(64, '0'),
       {},
       {},
       {"updatePublicKey is not an Ed25519 public key"}},
      // Never reached, so never refused: firstUrl is the game address.
      {"no launcher window",
       "firstUrl=http://127.0.0.1/start",
       {"2_n.png", "launcher.swf"},
       {},
       {}},
      {"intro off", "BoPlaySwf=0", {"launcher.swf"}, {}, {}},
      // Only degrades: a warning.
      {"no key", "updatePublicKey=", {}, {}, {}},
  };
  // Each case gets a folder of its own, so one case's output cannot satisfy another's checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Any executable serves as the launcher; the checks concern only the configuration.
    WriteFile(dir / "launcher", ReadFile("/bin/true"));
    std::map<std::string, std::string> files = GoodFolder(c.global);
    for (const std::string& name : c.remove) files.erase(name);
    // The file stays present but starts with GIF bytes, so the refusal must come from decoding,
    // not from a missing file.
    for (const std::string& name : c.not_png) files[name] = "GIF89a not a png";
    for (const auto& [name, bytes] : files) WriteFile(dir / ("cfg/" + name), ToBytes(bytes));

    const ToolRun run = RunTool(
        launcher_pack::RunLauncherPack,
        {"--launcher", dir / "launcher", "--config", dir / "cfg", "--output", dir / "game"});
    // No expected text means the folder must pack: status 0 and an output file.
    if (c.expected.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(std::filesystem::exists(dir / "game"));
      continue;
    }
    // A refusal is status 1, names every expected part, says "nothing written" and leaves no
    // output file behind.
    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& part : c.expected) {
      EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    }
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "game"));
  }
}

// A missing key still packs; the whole error stream is exactly one warning line, naming the server
// from [global].
TEST(LauncherPack, NoKeyIsAWarning) {
  TempDir dir;
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  for (const auto& [name, bytes] : GoodFolder("updatePublicKey="))
    WriteFile(dir / ("cfg/" + name), ToBytes(bytes));
  const ToolRun run =
      RunTool(launcher_pack::RunLauncherPack,
              {"--launcher", dir / "launcher", "--config", dir / "cfg", "--output", dir / "game"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "launcher-pack: warning: no updatePublicKey is configured: the launcher refuses every "
            "update from 127.0.0.1 (launcher-keygen makes the key)\n");
}

// launcher-sign signs only with the secret half of the packed launcher's
// updatePublicKey, unless told otherwise.
TEST(LauncherSign, RefusesAKeyThatDoesNotMatchThePackage) {
  TempDir dir;
  // Keygen prints the key line; a second pair, b, gives a secret that doesn't match the package.
  std::string printed_a =
      RunTool(launcher_sign::RunKeygen, {"--public", dir / "a.pub", "--secret", dir / "a.key"}).out;
  ASSERT_EQ(
      RunTool(launcher_sign::RunKeygen, {"--public", dir / "b.pub", "--secret", dir / "b.key"})
          .status,
      0);
  ASSERT_EQ(printed_a.rfind("updatePublicKey=", 0), 0u);
  // "updatePublicKey=" is 16 characters, so the 64 hexadecimal digits start at index 16.
  const std::string key_a = printed_a.substr(16, 64);
  WriteFile(dir / "launcher", ReadFile("/bin/true"));
  for (const auto& [name, bytes] : GoodFolder("updatePublicKey=" + key_a))
    WriteFile(dir / ("cfg/" + name), ToBytes(bytes));
  ASSERT_EQ(RunTool(launcher_pack::RunLauncherPack, {"--launcher", dir / "launcher", "--config",
                                                     dir / "cfg", "--output", dir / "game"})
                .status,
            0);

  // Signing with b's secret is refused, the message quotes the key in the package, and no
  // signature file is written.
  ToolRun run =
      RunTool(launcher_sign::RunSign, {"--secret", dir / "b.key", "--file", dir / "game"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the secret key does not match"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("updatePublicKey in the package: " + key_a), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "game.sig"));

  // With no --output the signature lands beside the file as "game.sig" and has the signature's
  // fixed size.
  run = RunTool(launcher_sign::RunSign, {"--secret", dir / "a.key", "--file", dir / "game"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "game.sig").size(), update::kSignatureSize);

  // The explicit override, e.g. a release that brings a new key.
  run = RunTool(launcher_sign::RunSign, {"--secret", dir / "b.key", "--file", dir / "game",
                                         "--output", dir / "b.sig", "--no-key-check"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "b.sig"));

  // No package: the launcher's own message says why.
  run = RunTool(launcher_sign::RunSign, {"--secret", dir / "a.key", "--file", dir / "launcher"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is not a packed launcher"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("没有附加配置文件,请打包配置文件"), std::string::npos) << run.err;

  // A package whose key is malformed (launcher-pack would refuse it).
  Bytes bad = config_test::Concat(
      ReadFile("/bin/true"),
      config_test::MakeZip({{"config/cg.txt", "[global]\nlinkCount=1\nupdatePublicKey=xyz\n"}}));
  WriteFile(dir / "bad", bad);
  run = RunTool(launcher_sign::RunSign, {"--secret", dir / "a.key", "--file", dir / "bad"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("updatePublicKey is not 64 hexadecimal digits"), std::string::npos)
      << run.err;
}

// Each tool gives status 0 with its text on stdout for --help, and status 2 with its text on
// stderr for an unknown option; both texts must end with a newline.
TEST(ToolUsage, EveryUsageTextEndsItsLastLine) {
  const std::pair<const char*, Tool> tools[] = {
      {"launcher-pack", launcher_pack::RunLauncherPack},
      {"cdn-publish", cdn_publish::RunCdnPublish},
      {"launcher-keygen", launcher_sign::RunKeygen},
      {"launcher-sign", launcher_sign::RunSign},
  };
  for (const auto& [name, tool] : tools) {
    SCOPED_TRACE(name);
    const ToolRun help = RunTool(tool, {"--help"});
    EXPECT_EQ(help.status, 0);
    ASSERT_FALSE(help.out.empty());
    EXPECT_EQ(help.out.back(), '\n');
    const ToolRun wrong = RunTool(tool, {"--no-such-option"});
    EXPECT_EQ(wrong.status, 2);
    ASSERT_FALSE(wrong.err.empty());
    EXPECT_EQ(wrong.err.back(), '\n');
  }
}

// docs/settings.md is generated from the settings reader; a new key needs
// its meaning, and the committed file must be the generated one.
TEST(SettingsReference, CommittedFileIsCurrent) {
  // Generated text must document every key and contain these sample rows before it is compared
  // byte for byte with the committed file.
  const std::string generated = config::SettingsReference();
  EXPECT_EQ(generated.find("(undocumented)"), std::string::npos) << generated;
  for (const char* row :
       {"| `connectPort` | integer | `0` |", "| `spid` | text, at most 19 bytes | `qmvr_tok` |",
        "| `BoPlaySwf` | flag | `0` |", "| `titleColor` | colour | `16777215` |",
        "| `edgeImage1` … `edgeImage8` | integer | `9` |", "## [gamebuttonN]"}) {
    EXPECT_NE(generated.find(row), std::string::npos) << row;
  }
  const Bytes committed = ReadFile(std::string(LAUNCHER_SOURCE_DIR) + "/docs/settings.md");
  EXPECT_TRUE(generated == std::string(committed.begin(), committed.end()))
      << "docs/settings.md is stale: run ninja settings_reference";
}

}  // namespace
