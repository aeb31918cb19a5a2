#include "config/settings_reference.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "config/launcher_config.h"
#include "config/settings_dump.h"

namespace config {
namespace {

// What each key means. Section and key names with their number replaced by
// "N" ("linkN.url", "global.edgeImageN").
const std::map<std::string, std::string, std::less<>>& Meanings() {
  static const std::map<std::string, std::string, std::less<>> meanings{
      {"global.gameheader",
       "marker of the game address: a navigation of the launcher page whose address holds it "
       "starts the game with that address"},
      {"global.linkCount",
       "number of [linkN] sections read; must be 1 or more, else the "
       "launcher ends at start-up without a message"},
      {"global.left", "read, no effect"},
      {"global.right", "read, no effect"},
      {"global.top", "read, no effect"},
      {"global.bottom", "read, no effect"},
      {"global.topLeftImage", "read, no effect"},
      {"global.topRightImage", "read, no effect"},
      {"global.bottomLeftImage", "read, no effect"},
      {"global.bottomRight", "read, no effect"},
      {"global.topImage", "read, no effect"},
      {"global.leftImage", "read, no effect"},
      {"global.htmlHeadHeight", "read by the game window, no effect"},
      {"global.minGameWidth", "minimum width of the game window"},
      {"global.minGameHeight", "minimum height of the game window"},
      {"global.loginWidth", "read, no effect"},
      {"global.loginHeight", "read, no effect"},
      {"global.edgeImageN",
       "picture numbers (gamePicN) of the game window's eight frame pieces, N = 1 to 8"},
      {"global.titleColor", "colour of the game window's title text"},
      {"global.loginCenterColor", "read, no effect"},
      {"global.title",
       "window title; the game window and the launcher window add \" V\" and `version`"},
      {"global.firstUrl",
       "where the game address comes from: 2 bytes or more = this is the game address "
       "(no launcher window); 1 byte = the first command-line argument not starting with "
       "\"/\" or \"-\"; empty = the launcher window (or the intro) shows"},
      {"global.BoRegedit", "read; no effect on Linux (the pages use the installed web engine)"},
      {"global.BoLihk", "make a desktop entry that starts this launcher"},
      {"global.notityTitle", "tip of the tray icon"},
      {"global.notifyCloseTitle", "exit item of the tray icon's menu"},
      {"global.initname",
       "display name: desktop entry and close confirmation; empty = the program's file name"},
      {"global.suffix",
       "extensions whose check value is a CRC-32; must equal cdn-publish's "
       "--suffix"},
      {"global.from", "last item of the client information the game window reports"},
      {"global.ipEchoAddress",
       "base address of the IP-echo page (\"/ic.asp\" is appended) for the client "
       "information; empty = 127.0.0.1 is reported"},
      {"global.clearFlashTitle", "caption of the cache-clearing confirmation"},
      {"global.clearFlashMsg", "question of the cache-clearing confirmation"},
      {"global.closeMsg", "question of the close confirmation"},
      {"global.versionUrl", "path of the version file on the update server"},
      {"global.exeUrl",
       "path of the new launcher on the update server; its signature is "
       "this path + \".sig\""},
      {"global.updatePublicKey",
       "Ed25519 public key (64 hexadecimal digits, from launcher-keygen) that a downloaded "
       "launcher's signature must verify with; empty = every update is refused"},
      {"global.server",
       "host of the update server (\"http://\" is added unless given); "
       "empty = no version check"},
      {"global.version",
       "this launcher's version: two numbers joined by \".\" (1.10 is "
       "newer than 1.9)"},
      {"global.spid", "name of the cache folder beside the program"},
      {"global.loginPhpName", "read, no effect"},
      {"global.gameClientPhpName", "read, no effect"},
      {"global.hashkey", "name of the key file on the content server"},
      {"global.hashdicttxt", "name of the hash dictionary inside its archive and in the cache"},
      {"global.hashdictzip", "name of the dictionary archive on the content server"},
      {"global.BoPlaySwf",
       "the first screen is the intro movie config/launcher.swf instead of the launcher window"},
      {"global.swf", "name of the game frame movie on the content server and in the cache"},
      {"global.aesKey",
       "must be exactly 16 bytes long (\"len error\" / \"load fail\" "
       "otherwise); nothing else uses it"},
      {"global.port", "port of the update server"},
      {"global.menuCount", "number of [menuN] sections read (the game window's settings menu)"},
      {"global.logintexts", "hint drawn on the launcher window until its first page has loaded"},
      {"global.loginTextX", "position of that hint"},
      {"global.loginTextY", "position of that hint"},
      {"global.logx", "position of config/logo.png in the game window"},
      {"global.logy", "position of config/logo.png in the game window"},
      {"global.titlex", "position of the game window's title text"},
      {"global.titley", "position of the game window's title text"},
      {"global.titleWidth", "stored with the title position, no effect"},
      {"global.titleHeight", "stored with the title position, no effect"},
      {"global.force", "read, no effect"},
      {"global.connectPort",
       "first loopback port tried for the file server (it tries 200 ports); the port bound "
       "is sent to the game site as connectPort"},
      {"global.tipmsgN",
       "status texts of the update dialog, N = 1 to 5: 1 at the start, 2 per finished step "
       "(with a number placeholder), 3 and 4 before a failed address"},
      {"linkN.url", "address of a type 1 button"},
      {"linkN.x", "position in the launcher window"},
      {"linkN.y", "position in the launcher window"},
      {"linkN.width", "width of an html area (buttons take their image's size)"},
      {"linkN.height", "height of an html area"},
      {"linkN.type",
       "1 address button, 2 minimise, 3 close (images config/N_n.png and config/N_d.png), "
       "4 html area showing `url`; anything else is ignored"},
      {"menuN.title", "text of the game window's settings menu item"},
      {"menuN.type",
       "1 restart, 2 clear the cache, 3 full screen, 4 version, 5 start with "
       "the system; others are handed to the movie"},
      {"global.picCount", "number of [gamePicN] sections read; the update dialog needs 19"},
      {"gamePicN.x", "left edge of the piece of config/style.png"},
      {"gamePicN.y", "top edge of the piece"},
      {"gamePicN.width", "width of the piece (picture 17: the progress bar's right edge)"},
      {"gamePicN.height", "height of the piece (picture 17: the progress bar's bottom edge)"},
      {"gamePicN.interval", "gap between a button's three stacked states"},
      {"gamePicN.count",
       "picture 19: number N of the update dialog's close button images "
       "config/N_n.png and config/N_d.png"},
      {"global.gameButtonCount", "number of [gamebuttonN] sections read"},
      {"gamebuttonN.x", "position of the game window button"},
      {"gamebuttonN.y", "position of the game window button"},
      {"gamebuttonN.type",
       "1 address, 5 close, 6 maximise, 7 minimise, 8 tray, 10 restore, "
       "11 settings menu, 12 address told to the movie, 13 promotion"},
      {"gamebuttonN.image", "picture number of its three stacked states on config/style.png"},
      {"gamebuttonN.color", "caption colour"},
      {"gamebuttonN.title", "caption"},
      {"gamebuttonN.url", "address of types 1 and 12"},
      {"gamebuttonN.tips", "tooltip"},
  };
  return meanings;
}

struct Line {
  std::string section;  // "global", "link1"
  std::string key;      // "edgeImage3"
  std::string value;
};

std::vector<Line> Load(const std::string& text) {
  LauncherConfig config;
  std::vector<Line> lines;
  if (!config.LoadSettingsText(text) || !config.LoadConfig()) return lines;
  for (const std::string& l : DumpSettings(config.settings())) {
    const size_t dot = l.find('.');
    const size_t eq = l.find('=', dot);
    lines.push_back({l.substr(0, dot), l.substr(dot + 1, eq - dot - 1), l.substr(eq + 1)});
  }
  return lines;
}

// "link12" -> "linkN", "edgeImage3" -> "edgeImageN", "global" -> "global".
std::string Generic(const std::string& name) {
  std::string base = name;
  while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
  return base.size() == name.size() ? name : base + "N";
}

std::string GenericName(const Line& l) {
  return Generic(l.section) + "." + Generic(l.key);
}

constexpr char kCounts[] = "linkCount=1\nmenuCount=1\npicCount=1\ngameButtonCount=1\n";
constexpr char kAesKey[] = "aesKey=0123456789abcdef\n";

// The settings text that sets every key of `lines` (except the counts and
// aesKey, which must stay valid) to `value`.
std::string Probe(const std::vector<Line>& lines, const std::string& value) {
  std::map<std::string, std::string> sections;
  for (const Line& l : lines) {
    if (l.key.ends_with("Count") || l.key == "aesKey") continue;
    sections[l.section] += l.key + "=" + value + "\n";
  }
  std::string text = "[global]\n" + sections["global"] + kCounts + kAesKey;
  for (const auto& [section, keys] : sections) {
    if (section != "global") text += "[" + section + "]\n" + keys;
  }
  return text;
}

std::string Escape(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '|')
      out += "\\|";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string SettingsReference() {
  // The counts at 1 make one record of each kind; nothing else is set, so
  // every other value is the reader's default.
  const std::vector<Line> defaults = Load(std::string("[global]\n") + kCounts);
  const std::vector<Line> minus = Load(Probe(defaults, "-5"));
  const std::vector<Line> letters = Load(Probe(defaults, "abc"));
  const std::string long_value(300, 'x');
  const std::vector<Line> wide = Load(Probe(defaults, long_value));

  std::string out =
      "# Settings reference\n"
      "\n"
      "<!-- Generated by `launcher-pack --settings-reference` (build target "
      "settings_reference) from the launcher's own settings reader; do not edit. -->\n"
      "\n"
      "The settings are the INI text `config/cg.txt` of the configuration package (UTF-8, "
      "with or without a byte-order mark). Section and key names are compared without regard "
      "to letter case; a later value of a key replaces an earlier one. Everything after `=` "
      "is the value (a `;` remark stays part of it). An integer key reads the value's leading "
      "decimal number (an empty value reads 0, not the default); a flag is on at 1 or more; a "
      "colour is 0x00BBGGRR written in decimal (16777215 is white). A text longer than its "
      "field is cut to the width given, never inside a UTF-8 character. "
      "`launcher-pack --dump FILE` prints every value as the launcher reads it.\n"
      "\n"
      "Numbered sections `[linkN]`, `[menuN]`, `[gamePicN]` and `[gamebuttonN]` are read "
      "for N = 1 to their count in `[global]`; a missing section gives a record of defaults.\n";
  // Rows per section, global first, each in reading order.
  std::vector<std::pair<std::string, std::string>> sections;  // name, rows
  std::map<std::string, bool, std::less<>> done;
  for (const Line& d : defaults) {
    const std::string name = GenericName(d);
    if (done[name]) continue;
    done[name] = true;
    const auto find = [&](const std::vector<Line>& lines) -> std::string {
      for (const Line& l : lines) {
        if (l.section == d.section && l.key == d.key) return l.value;
      }
      return {};
    };
    std::string type;
    std::string default_value = d.value;
    if (d.key.ends_with("Count")) {
      type = "integer";
      default_value = "0";
    } else if (d.key == "aesKey") {
      type = "text, exactly 16 bytes";
      default_value.clear();  // the built-in key stays out of the documents
    } else if (find(letters) == "abc") {
      const size_t width = find(wide).size();
      type =
          width < long_value.size() ? "text, at most " + std::to_string(width) + " bytes" : "text";
    } else if (find(minus) == "-5") {
      type = "integer";
    } else if (find(minus) == "0") {
      type = "flag";
    } else {
      type = "colour";
    }
    const std::string section = Generic(d.section);
    std::string key = Generic(d.key);
    if (key != d.key) {  // edgeImage1 ... edgeImage8 in one row
      size_t count = 0;
      for (const Line& l : defaults) count += GenericName(l) == name ? 1 : 0;
      const std::string base = key.substr(0, key.size() - 1);
      key = base + "1` … `" + base + std::to_string(count);
    }
    const auto meaning = Meanings().find(name);
    std::string row =
        "| `" + key + "` | " + type + " | " +
        (d.key == "aesKey"       ? std::string("(built in)")
         : default_value.empty() ? std::string("(empty)")
                                 : "`" + Escape(default_value) + "`") +
        " | " + (meaning == Meanings().end() ? std::string("(undocumented)") : meaning->second) +
        " |\n";
    auto it = std::find_if(sections.begin(), sections.end(),
                           [&](const auto& s) { return s.first == section; });
    if (it == sections.end()) it = sections.insert(sections.end(), {section, ""});
    it->second += row;
  }
  for (const auto& [section, rows] : sections) {
    out +=
        "\n## [" + section + "]\n\n| Key | Type | Default | Meaning |\n|---|---|---|---|\n" + rows;
  }
  return out;
}

}  // namespace config
