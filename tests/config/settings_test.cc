// The settings file format, reading rules and LoadConfig().
#include <gtest/gtest.h>

#include "config/launcher_config.h"
#include "config/settings_dump.h"
#include "test_util.h"

namespace {

using config_test::Box;
using config_test::BoxesOf;

// The box LoadConfig's result maps to when the aesKey length check fails.
const Box kLenError{"len error", "load fail"};

// Loads `text` as the settings; keeps LoadConfig()'s result.
struct Loaded {
  // Loading the text must always succeed; the LoadConfig result is kept so tests can inspect
  // settings and LoadError() even after a failed load.
  explicit Loaded(std::string_view text) {
    EXPECT_TRUE(config.LoadSettingsText(text));
    result = config.LoadConfig();
    ok = static_cast<bool>(result);
  }
  LauncherConfig config;
  config::Result result;
  bool ok = false;
  const ConfigSettings& s() const { return config.settings(); }
  // The message box the launcher would show.
  std::vector<Box> boxes() const { return BoxesOf(result); }
};

// With only linkCount given, every other setting keeps its built-in default.
TEST(Settings, DefaultsWithOnlyLinkCount) {
  Loaded l("[global]\nlinkCount=1\n");
  ASSERT_TRUE(l.ok);
  EXPECT_TRUE(l.boxes().empty());
  const ConfigSettings& s = l.s();
  EXPECT_EQ(s.aesKey, kDefaultAesKey);
  EXPECT_EQ(s.aesKey.size(), 16u);
  EXPECT_EQ(s.spid, "qmvr_tok");
  EXPECT_EQ(s.hashkey, "hashkey.txt");
  EXPECT_EQ(s.hashdicttxt, "hashdict.txt");
  EXPECT_EQ(s.hashdictzip, "hashdict.zip");
  EXPECT_EQ(s.swf, "GameFrame.swf");
  EXPECT_EQ(s.suffix, "cbp,swf,zip,txt,dat");
  EXPECT_EQ(s.loginPhpName, "login.php");
  EXPECT_EQ(s.gameClientPhpName, "game_client.php");
  EXPECT_EQ(s.port, 80);
  EXPECT_EQ(s.connectPort, 0);
  EXPECT_EQ(s.minGameWidth, 800);
  EXPECT_EQ(s.minGameHeight, 600);
  EXPECT_EQ(s.loginWidth, 800);
  EXPECT_EQ(s.loginHeight, 600);
  EXPECT_EQ(s.titleColor, 16777215u);
  EXPECT_EQ(s.loginCenterColor, 16777215u);
  EXPECT_FALSE(s.BoPlaySwf);
  EXPECT_FALSE(s.BoLihk);
  EXPECT_FALSE(s.BoRegedit);
  // Eight edge images, each defaulting to 9, and five tip messages, each defaulting to empty.
  EXPECT_EQ(s.edgeImages, std::vector<int32_t>(8, 9));
  EXPECT_EQ(s.tipmsgs, std::vector<std::string>(5));
  ASSERT_EQ(s.links.size(), 1u);
  // A link whose section is missing still gets a record, with url "_blank" and type 0.
  EXPECT_EQ(s.links[0].url, "_blank");
  EXPECT_EQ(s.links[0].type, 0);
  EXPECT_TRUE(s.menus.empty());
  EXPECT_TRUE(s.pics.empty());
  EXPECT_TRUE(s.buttons.empty());
  EXPECT_TRUE(l.config.LoadError().empty());
}

// File-format rules, checked through GetString/GetInt.
struct FormatCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  const char* expected_string;  // nullptr: missing (default "<none>")
  int32_t expected_int;         // with default -99
};

// Covers the format rules: a BOM is skipped; LF, CRLF and lone CR all end lines; a later key wins
// and repeated sections merge; a ; or # after a value stays in the string while GetInt reads the
// leading number; blanks and tabs are trimmed; section and key names ignore case; only lines
// starting with ; or # after blanks are comments; keys before any section are dropped.
TEST(Settings, FileFormatTable) {
  const FormatCase cases[] = {
      {"plain", "[global]\ntitle=abc\n", "global", "title", "abc", 0},
      {"BOM", "\xEF\xBB\xBF[global]\nport=81\n", "global", "port", "81", 81},
      {"BOM then comment", "\xEF\xBB\xBF; c\n[global]\nport=82\n", "global", "port", "82", 82},
      {"CRLF", "[global]\r\nport=83\r\ntitle=x y\r\n", "global", "title", "x y", 0},
      {"CRLF int", "[global]\r\nport=83\r\n", "global", "port", "83", 83},
      {"CR only lines", "[global]\rport=84\r", "global", "port", "84", 84},
      {"no final newline", "[global]\nport=85", "global", "port", "85", 85},
      {"duplicate key: later wins", "[global]\ntitle=first\ntitle=second\n", "global", "title",
       "second", 0},
      {"duplicate section merged (key from 1st)", "[global]\na=1\n[other]\nz=0\n[global]\nb=2\n",
       "global", "a", "1", 1},
      {"duplicate section merged (key from 2nd)", "[global]\na=1\n[other]\nz=0\n[global]\nb=2\n",
       "global", "b", "2", 2},
      {"duplicate across sections: later wins", "[global]\na=1\n[global]\na=2\n", "global", "a",
       "2", 2},
      {"remark after number stays in value", "[global]\nconnectPort=9027   ;local port\n", "global",
       "connectPort", "9027   ;local port", 9027},
      {"hash remark stays", "[global]\nx=5 # five\n", "global", "x", "5 # five", 5},
      {"blank before =", "[global]\ngameButtonCount =3\n", "global", "gameButtonCount", "3", 3},
      {"blanks everywhere", "  [  global  ]  \n   gameButtonCount   =   3   \n", "global",
       "gameButtonCount", "3", 3},
      {"tabs", "[global]\n\tport\t=\t86\t\n", "global", "port", "86", 86},
      {"key case", "[GLOBAL]\nCONNECTPORT=1\n", "global", "connectPort", "1", 1},
      {"section case", "[Global]\nport=87\n", "gLoBaL", "PORT", "87", 87},
      {"empty value", "[global]\nminGameWidth=\n", "global", "minGameWidth", "", 0},
      {"blank value", "[global]\nminGameWidth=   \n", "global", "minGameWidth", "", 0},
      {"missing key", "[global]\nport=1\n", "global", "nothere", nullptr, -99},
      {"missing section", "[global]\nport=1\n", "link1", "url", nullptr, -99},
      {"comment ;", "[global]\n;port=1\n", "global", "port", nullptr, -99},
      {"comment #", "[global]\n  # port=1\n", "global", "port", nullptr, -99},
      {"line without =", "[global]\nport\n", "global", "port", nullptr, -99},
      {"value with =", "[link1]\nurl=http://a/?b=c&d=e\n", "link1", "url", "http://a/?b=c&d=e", 0},
      {"quotes kept", "[global]\ntitle=\"q\"\n", "global", "title", "\"q\"", 0},
      {"UTF-8 kept", "[global]\ntitle=三国 Online\n", "global", "title", "三国 Online", 0},
      {"key before any section", "port=5\n[global]\n", "global", "port", nullptr, -99},
      {"negative", "[global]\nx=-12px\n", "global", "x", "-12px", -12},
      {"non-number", "[global]\nx=abc\n", "global", "x", "abc", 0},
      {"multi-line marker is plain text", "[global]\nx=<<<END\ny\nEND\n", "global", "x", "<<<END",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherConfig config;
    ASSERT_TRUE(config.LoadSettingsText(c.text));
    std::string got = config.GetString(c.section, c.key, "<none>");
    EXPECT_EQ(got, c.expected_string ? c.expected_string : "<none>");
    EXPECT_EQ(config.GetInt(c.section, c.key, -99), c.expected_int);
    // HasKey is true for empty values too, and false exactly when the key is missing.
    EXPECT_EQ(config.HasKey(c.section, c.key), c.expected_string != nullptr);
  }
}

// The BOM and CRLF rules also hold when the text comes from the zip entry rather than from
// LoadSettingsText.
TEST(Settings, BomThroughPackage) {
  auto zip = config_test::MakeZip(
      {{"config/cg.txt", "\xEF\xBB\xBF[global]\r\nlinkCount=2\r\ntitle=游戏\r\n"}});
  LauncherConfig config;
  ASSERT_TRUE(config.OpenArchive(zip.data(), zip.size()));
  ASSERT_TRUE(config.LoadSettingsEntry());
  ASSERT_TRUE(config.LoadConfig());
  EXPECT_EQ(config.settings().linkCount, 2);
  EXPECT_EQ(config.settings().title, "游戏");
}

TEST(Settings, Part13EdgeCases) {
  {
    Loaded l("[global]\nlinkCount=1\nconnectPort=9027   ;local port\n");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.s().connectPort, 9027);
  }
  {
    Loaded l("[global]\nlinkCount=1\ngameButtonCount =2\n[gamebutton2]\ntype=5\n");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.s().gameButtonCount, 2);
    ASSERT_EQ(l.s().buttons.size(), 2u);
    EXPECT_EQ(l.s().buttons[1].type, 5);
  }
  {
    // A present but empty value reads as 0, not the default 800, while the absent minGameHeight
    // keeps 600.
    Loaded l("[global]\nlinkCount=1\nminGameWidth=\n");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.s().minGameWidth, 0);
    EXPECT_EQ(l.s().minGameHeight, 600);
  }
  {
    Loaded l("[global]\nlinkCount=1\ntitle=one\ntitle=two\ntitle=three\n");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.s().title, "three");
  }
}

struct FlagCase {
  const char* value;
  bool set;
};

// A flag is set when the value's leading integer is above zero: "2", "100" and " 1;on" set it,
// while "-1", "", "yes" and "true" (which read as 0 or less) leave it clear.
TEST(Settings, FlagTable) {
  const FlagCase cases[] = {{"0", false},  {"1", true},     {"2", true},
                            {"-1", false}, {"", false},     {"yes", false},
                            {"100", true}, {" 1;on", true}, {"true", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string text = "[global]\nlinkCount=1\n";
    for (const char* key : {"BoLihk", "BoRegedit", "BoPlaySwf"}) {
      text += std::string(key) + "=" + c.value + "\n";
    }
    Loaded l(text);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.s().BoLihk, c.set);
    EXPECT_EQ(l.s().BoRegedit, c.set);
    EXPECT_EQ(l.s().BoPlaySwf, c.set);
  }
}

struct AesCase {
  const char* name;
  std::string line;  // empty: no aesKey line
  bool ok;
};

// The aesKey must be exactly 16 bytes after trimming and after the cut to its field; the check
// counts bytes, so 8 three-byte characters make 24 bytes and fail, while 5 of them plus "x" make
// 15 + 1 = 16 and pass.
TEST(Settings, AesKeyTable) {
  const AesCase cases[] = {
      {"missing: built-in default", "", true},
      {"16", "aesKey=0123456789abcdef", true},
      {"15", "aesKey=0123456789abcde", false},
      {"17", "aesKey=0123456789abcdefg", false},
      {"empty", "aesKey=", false},
      {"16 with blanks around", "aesKey =  0123456789abcdef  ", true},
      {"40 (cut to field, still not 16)", "aesKey=" + std::string(40, 'k'), false},
      {"16 bytes of UTF-8 (not 16 characters)", "aesKey=密钥密钥密钥密钥", false},  // 24 bytes
      {"16 bytes made of 5 CJK + 1", "aesKey=密钥密钥密x", true},                   // 15 + 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // port=81 comes first in the text, so whether it is applied shows how far LoadConfig got.
    Loaded l("[global]\nlinkCount=1\nport=81\n" + c.line + "\n");
    EXPECT_EQ(l.ok, c.ok);
    if (c.ok) {
      EXPECT_TRUE(l.boxes().empty());
      EXPECT_EQ(l.s().aesKey.size(), 16u);
      EXPECT_EQ(l.s().port, 81);
    } else {
      EXPECT_EQ(l.boxes(), std::vector<Box>{kLenError});
      EXPECT_NE(l.config.LoadError().find("aesKey"), std::string::npos);
      // LoadConfig stops at step 4: port (step 5) keeps its default.
      EXPECT_EQ(l.s().port, 80);
    }
  }
}

struct LinkCountCase {
  const char* name;
  const char* text;
};

// A linkCount that is missing, empty, non-numeric, 0 or below, or set in a section other than
// global fails with kNoLinks, shows no box and names the rule in LoadError().
TEST(Settings, LinkCountBelowOneFailsSilently) {
  const LinkCountCase cases[] = {
      {"missing", "[global]\ntitle=x\n"},
      {"zero", "[global]\nlinkCount=0\n"},
      {"negative", "[global]\nlinkCount=-3\n"},
      {"empty", "[global]\nlinkCount=\n"},
      {"text", "[global]\nlinkCount=many\n"},
      {"in another section", "[link1]\nlinkCount=2\n"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded l(c.text);
    EXPECT_EQ(l.result.error(), config::Error::kNoLinks);
    EXPECT_TRUE(l.boxes().empty());
    EXPECT_NE(l.config.LoadError().find("linkCount must be 1 or more"), std::string::npos);
    // Steps 1-6 ran: tips are there, no records.
    EXPECT_EQ(l.s().tipmsgs.size(), 5u);
    EXPECT_TRUE(l.s().links.empty());
  }
}

// One record is built per number: a count past the limit fails the load
// (silently, like a missing linkCount) instead of exhausting memory.
TEST(Settings, CountsAboveTheLimitFailSilently) {
  // Each count is accepted up to kMaxRecordCount; 2000000000 fails with kTooManyRecords, no box,
  // and a LoadError text giving the key, the limit and the value.
  const std::string limit = std::to_string(LauncherConfig::kMaxRecordCount);
  for (const char* key : {"linkCount", "menuCount", "picCount", "gameButtonCount"}) {
    SCOPED_TRACE(key);
    std::string base = "[global]\nlinkCount=1\n";
    Loaded at_limit(base + key + "=" + limit + "\n");
    EXPECT_TRUE(at_limit.ok);
    Loaded huge(base + key + "=2000000000\n");
    EXPECT_EQ(huge.result.error(), config::Error::kTooManyRecords);
    EXPECT_TRUE(huge.boxes().empty());
    EXPECT_EQ(huge.config.LoadError(),
              std::string(key) + " must be at most " + limit + " (it is 2000000000)");
  }
}

TEST(Settings, AesKeyCheckedBeforeLinkCount) {
  // Both values are bad, but only the aesKey box appears, since its check runs first and ends the
  // load before the silent linkCount failure.
  Loaded l("[global]\nlinkCount=0\naesKey=short\n");
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.boxes(), std::vector<Box>{kLenError});
}

// Sections are numbered from 1 and records from 0: link1 fills links[0]; a missing link3 or menu1
// still yields a default record, so each vector length equals its count.
TEST(Settings, RecordsAndMissingSections) {
  Loaded l(
      "[global]\nlinkCount=4\nmenuCount=2\npicCount=3\ngameButtonCount=2\n"
      "[link1]\nurl=http://a/\nx=1\ny=2\nwidth=3\nheight=4\ntype=4\n"
      "[link2]\ntype=1\nurl=http://b/\n"
      "[link4]\ntype=3\n"
      "[menu2]\ntitle=全屏\ntype=3\nshortCut=F8\n"
      "[gamePic1]\nx=1\ny=2\nwidth=3\nheight=4\ninterval=5\ncount=6\n"
      "[gamePic3]\ncount=9\n"
      "[gamebutton1]\nx=-28\ny=0\ntype=5\nimage=1\ncolor=255\ntitle=关闭\nurl=u\ntips=t\n"
      "[gamebutton2]\ncolor=\n");
  ASSERT_TRUE(l.ok);
  const ConfigSettings& s = l.s();
  ASSERT_EQ(s.links.size(), 4u);
  EXPECT_EQ(s.links[0].url, "http://a/");
  EXPECT_EQ(s.links[0].x, 1);
  EXPECT_EQ(s.links[0].y, 2);
  EXPECT_EQ(s.links[0].width, 3);
  EXPECT_EQ(s.links[0].height, 4);
  EXPECT_EQ(s.links[0].type, 4);
  // link3 missing: defaults.
  EXPECT_EQ(s.links[2].url, "_blank");
  EXPECT_EQ(s.links[2].x, 0);
  EXPECT_EQ(s.links[2].type, 0);
  EXPECT_EQ(s.links[3].type, 3);
  ASSERT_EQ(s.menus.size(), 2u);
  EXPECT_EQ(s.menus[0].title, "");
  EXPECT_EQ(s.menus[0].type, 0);
  EXPECT_EQ(s.menus[1].title, "全屏");
  EXPECT_EQ(s.menus[1].type, 3);
  ASSERT_EQ(s.pics.size(), 3u);
  EXPECT_EQ(s.pics[0].interval, 5);
  EXPECT_EQ(s.pics[0].count, 6);
  EXPECT_EQ(s.pics[1].count, 0);
  EXPECT_EQ(s.pics[2].count, 9);
  // Picture() takes the 1-based section number, so 3 gives pics[2], and 0, -1 or past picCount
  // give nullptr.
  EXPECT_EQ(l.config.Picture(3), &s.pics[2]);
  EXPECT_EQ(l.config.Picture(0), nullptr);
  EXPECT_EQ(l.config.Picture(4), nullptr);
  EXPECT_EQ(l.config.Picture(-1), nullptr);
  ASSERT_EQ(s.buttons.size(), 2u);
  EXPECT_EQ(s.buttons[0].x, -28);
  EXPECT_EQ(s.buttons[0].type, 5);
  EXPECT_EQ(s.buttons[0].image, 1);
  EXPECT_EQ(s.buttons[0].color, 255u);
  EXPECT_EQ(s.buttons[0].title, "关闭");
  EXPECT_EQ(s.buttons[0].url, "u");
  EXPECT_EQ(s.buttons[0].tips, "t");
  EXPECT_EQ(s.buttons[1].color, 0u);  // present but empty: 0, not white
}

// Negative counts build no records, but the count field keeps the value as written.
TEST(Settings, NegativeCountsGiveNoRecords) {
  Loaded l("[global]\nlinkCount=1\nmenuCount=-1\npicCount=-5\ngameButtonCount=-2\n");
  ASSERT_TRUE(l.ok);
  EXPECT_TRUE(l.s().menus.empty());
  EXPECT_TRUE(l.s().pics.empty());
  EXPECT_TRUE(l.s().buttons.empty());
  EXPECT_EQ(l.s().picCount, -5);
}

// tipmsg1 to tipmsg5 and edgeImage1 to edgeImage8 fill their vectors by number; a missing edge
// stays 9 and an empty one becomes 0; a 500-byte tip is kept whole.
TEST(Settings, TipsAndEdges) {
  Loaded l("[global]\nlinkCount=1\ntipmsg1=正在连接\ntipmsg3=失败:\ntipmsg5=" +
           std::string(500, 'x') + "\nedgeImage1=1\nedgeImage8=\nedgeImage4=44\n");
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.s().tipmsgs,
            (std::vector<std::string>{"正在连接", "", "失败:", "", std::string(500, 'x')}));
  EXPECT_EQ(l.s().edgeImages, (std::vector<int32_t>{1, 9, 9, 44, 9, 9, 9, 0}));
}

// Colours are read as signed integers and stored unsigned, so -1 becomes 0xFFFFFFFF.
TEST(Settings, ColoursWrapToUnsigned) {
  Loaded l("[global]\nlinkCount=1\ntitleColor=-1\nloginCenterColor=65280\n");
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.s().titleColor, 0xFFFFFFFFu);
  EXPECT_EQ(l.s().loginCenterColor, 65280u);
}

struct WidthCase {
  const char* key;
  size_t width;
  const std::string ConfigSettings::*field;
};

// Each text setting has a byte width and keeps at most width - 1 bytes, cut at a UTF-8 character
// boundary: for title (128), 127 ASCII bytes fit, and 3-byte characters are cut to 126 bytes,
// since 129 would exceed 127.
TEST(Settings, LongTextsAreCutToTheirField) {
  const WidthCase cases[] = {
      {"gameheader", 64, &ConfigSettings::gameheader},
      {"title", 128, &ConfigSettings::title},
      {"loginPhpName", 32, &ConfigSettings::loginPhpName},
      {"gameClientPhpName", 32, &ConfigSettings::gameClientPhpName},
      {"from", 64, &ConfigSettings::from},
      {"initname", 64, &ConfigSettings::initname},
      {"firstUrl", 128, &ConfigSettings::firstUrl},
      {"notityTitle", 64, &ConfigSettings::notityTitle},
      {"notifyCloseTitle", 64, &ConfigSettings::notifyCloseTitle},
      {"clearFlashTitle", 64, &ConfigSettings::clearFlashTitle},
      {"clearFlashMsg", 128, &ConfigSettings::clearFlashMsg},
      {"versionUrl", 128, &ConfigSettings::versionUrl},
      {"exeUrl", 128, &ConfigSettings::exeUrl},
      {"updatePublicKey", 128, &ConfigSettings::updatePublicKey},
      {"ipEchoAddress", 128, &ConfigSettings::ipEchoAddress},
      {"server", 64, &ConfigSettings::server},
      {"version", 64, &ConfigSettings::version},
      {"closeMsg", 64, &ConfigSettings::closeMsg},
      {"spid", 20, &ConfigSettings::spid},
      {"hashkey", 32, &ConfigSettings::hashkey},
      {"hashdicttxt", 32, &ConfigSettings::hashdicttxt},
      {"hashdictzip", 32, &ConfigSettings::hashdictzip},
      {"swf", 32, &ConfigSettings::swf},
      {"suffix", 48, &ConfigSettings::suffix},
      {"logintexts", 64, &ConfigSettings::logintexts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // ASCII: exactly width - 1 bytes fit.
    std::string fits(c.width - 1, 'a');
    std::string too_long(c.width + 10, 'b');
    // 3-byte characters: the cut falls on a character boundary.
    std::string cjk;
    while (cjk.size() < c.width + 5) cjk += "汉";
    for (const std::string& value : {fits, too_long, cjk}) {
      Loaded l("[global]\nlinkCount=1\n" + std::string(c.key) + "=" + value + "\n");
      ASSERT_TRUE(l.ok);
      // The member pointer picks the field for this row.
      const std::string& got = l.s().*(c.field);
      EXPECT_LE(got.size(), c.width - 1);
      EXPECT_EQ(value.compare(0, got.size(), got), 0);  // a prefix
      if (value == fits) {
        EXPECT_EQ(got, fits);
      }
      if (value == too_long) {
        EXPECT_EQ(got.size(), c.width - 1);
      }
      if (value == cjk) {
        EXPECT_EQ(got.size() % 3, 0u);
        EXPECT_GT(got.size() + 3, c.width - 1);  // as many whole characters as fit
      }
    }
  }
}

TEST(Settings, SpidLongerThan19Bytes) {
  Loaded l("[global]\nlinkCount=1\nspid=abcdefghijklmnopqrstuvwxyz\n");
  ASSERT_TRUE(l.ok);
  // spid has width 20, so 19 of the 26 letters remain.
  EXPECT_EQ(l.s().spid, "abcdefghijklmnopqrs");
}

// Record texts are cut the same way: urls to 255 bytes, menu title and button tips to 31, and the
// 36-byte button title to 30, since a 31st byte would split a character.
TEST(Settings, RecordTextsAreCut) {
  std::string url300(300, 'u');
  Loaded l("[global]\nlinkCount=1\nmenuCount=1\ngameButtonCount=1\n[link1]\nurl=" + url300 +
           "\n[menu1]\ntitle=" + std::string(40, 'm') +
           "\n[gamebutton1]\ntitle=" + "按钮按钮按钮按钮按钮按钮" +  // 36 bytes
           "\nurl=" + url300 + "\ntips=" + std::string(33, 't') + "\n");
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.s().links[0].url, std::string(255, 'u'));
  EXPECT_EQ(l.s().menus[0].title, std::string(31, 'm'));
  EXPECT_EQ(l.s().buttons[0].title, "按钮按钮按钮按钮按钮");  // 30 bytes
  EXPECT_EQ(l.s().buttons[0].url, std::string(255, 'u'));
  EXPECT_EQ(l.s().buttons[0].tips, std::string(31, 't'));
}

// GetString returns the raw value without the field cut, which LoadConfig applies only to the
// settings; HasSection ignores letter case.
TEST(Settings, GetStringIsUncut) {
  LauncherConfig config;
  ASSERT_TRUE(config.LoadSettingsText("[global]\nspid=" + std::string(40, 's') + "\n"));
  EXPECT_EQ(config.GetString("global", "spid", ""), std::string(40, 's'));
  EXPECT_TRUE(config.HasSection("GLOBAL"));
  EXPECT_FALSE(config.HasSection("link1"));
}

// Numbers beyond the 32-bit range clamp to INT32_MAX or INT32_MIN rather than wrapping.
TEST(Settings, HugeNumbersClamp) {
  Loaded l("[global]\nlinkCount=1\nport=99999999999\nconnectPort=-99999999999\n");
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.s().port, INT32_MAX);
  EXPECT_EQ(l.s().connectPort, INT32_MIN);
}

// DumpSettings writes one "section.key=value" line per setting, including defaults for missing
// records; it starts with global.gameheader and ends with the last button's tips.
TEST(Settings, DumpFormat) {
  Loaded l(
      "[global]\nlinkCount=3\ngameButtonCount=1\ntipmsg2=step %d\n[link1]\ntype=4\n"
      "[gamebutton1]\nimage=2\n");
  ASSERT_TRUE(l.ok);
  std::vector<std::string> lines = config::DumpSettings(l.s());
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("global.linkCount=3"));
  EXPECT_TRUE(has("link3.url=_blank"));
  EXPECT_TRUE(has("link1.type=4"));
  EXPECT_TRUE(has("gamebutton1.color=16777215"));
  EXPECT_TRUE(has("gamebutton1.image=2"));
  EXPECT_TRUE(has("global.tipmsg1="));
  EXPECT_TRUE(has("global.tipmsg2=step %d"));
  EXPECT_TRUE(has("global.edgeImage1=9"));
  EXPECT_TRUE(has("global.BoPlaySwf=0"));
  EXPECT_TRUE(has(std::string("global.aesKey=") + kDefaultAesKey));
  EXPECT_EQ(lines.front(), "global.gameheader=");
  EXPECT_EQ(lines.back(), "gamebutton1.tips=");
  EXPECT_TRUE(has("global.updatePublicKey="));
  EXPECT_TRUE(has("global.ipEchoAddress="));
  // 3 links * 6 + 1 button * 8 + the 74 global lines (counts, keys, edges, tips).
  EXPECT_EQ(lines.size(), 3u * 6 + 8 + 74);
}

}  // namespace
