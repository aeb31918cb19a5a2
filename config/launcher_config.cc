/*
 * Opens the configuration package appended to a program file and turns its settings text into
 * ConfigSettings. OpenPackage maps the file read-only, uses LocatePackage to find the bytes after
 * the executable image and opens them in place as an archive in zip_, so the mapping must outlive
 * zip_; OpenArchive does the same over a caller's buffer. LoadSettingsEntry or LoadSettingsText
 * fills the INI reader. LoadConfig then reads section "global" and the numbered sections through
 * GetString and GetInt, cutting texts to their field widths. Each step reports failure as a
 * config::Result, and load_error_ holds a readable reason for the checks LoadConfig makes.
 */
#include "config/launcher_config.h"

// Debian's SimpleIni.h keeps the template definitions behind
// SI_IMPLEMENTATION (the rest lives in libsimpleini.so, which drags in ICU):
// compile them here, header-only. It also lacks ConvertUTF.h, which the
// default (generic) converter needs for the wide-character classes;
// CSimpleIniA needs no conversion.
#define SI_IMPLEMENTATION
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <string>

#include "config/image_end.h"
#include "config/text_rules.h"
#include "platform/paths.h"
#include "zklib/os/file_mapping.h"

// The array size counts the terminating zero, so 17 means a 16-byte key, the length LoadConfig
// demands of aesKey.
static_assert(sizeof(kDefaultAesKey) == 17, "the built-in aesKey must be 16 bytes");

using config::Error;
using config::FitToField;
using config::ParseLeadingInt;
namespace width = config::width;

// The program file's read-only mapping, kept for the object's life.
struct LauncherConfig::Mapping {
  std::unique_ptr<zklib::os::FileMapping> file;
};

// The settings reader: UTF-8, case-insensitive names, one value per key
// (a later value replaces an earlier one; a repeated section is merged).
struct LauncherConfig::Ini {
  CSimpleIniA reader{/*a_bIsUtf8=*/true, /*a_bMultiKey=*/false, /*a_bMultiLine=*/false};
};

LauncherConfig::LauncherConfig() : ini_(std::make_unique<Ini>()) {}

LauncherConfig::~LauncherConfig() {
  ClosePackage();
}

void LauncherConfig::ClosePackage() {
  zip_.Close();  // before the view it reads from goes away
  mapping_.reset();
  package_offset_ = 0;
  package_length_ = 0;
  archive_ = {};
}

config::Result LauncherConfig::OpenPackage() {
  return OpenPackage(platform::GetExecutablePath());
}

config::Result LauncherConfig::OpenPackage(const std::string& program_path) {
  // Clearing first means a failed open leaves no package behind: zip_ is closed and the mapping,
  // offsets and archive_ stay empty.
  ClosePackage();
  if (program_path.empty()) return Error::kProgramUnreadable;
  // The mapping stays local until the archive opens, so every early return below releases it
  // through the unique_ptr.
  auto mapping = std::make_unique<Mapping>();
  // 1.-3. The read-only mapping of the whole file; a failed open is silent.
  zklib::os::FileMapping::Error error = zklib::os::FileMapping::Error::kNone;
  mapping->file = zklib::os::FileMapping::Open(program_path, &error);
  if (!mapping->file) {
    // Only a failure to map becomes kMappingFailed, which has a message; any other open failure is
    // kProgramUnreadable, which shows none.
    return error == zklib::os::FileMapping::Error::kMap ? Error::kMappingFailed
                                                        : Error::kProgramUnreadable;
  }
  const uint8_t* bytes = mapping->file->Data();
  // 4./5. Package offset and length from the headers.
  config::PackageLocation loc = config::LocatePackage(bytes, mapping->file->Size());
  // Length 0 covers both an unknown or unreadable image format and an image end at or beyond the
  // file size.
  if (loc.length == 0) return Error::kNothingAppended;
  // 6. The archive, read in place.
  if (!zip_.Open(bytes + loc.offset, static_cast<size_t>(loc.length))) {
    return Error::kNotAnArchive;
  }
  // Ownership passes to the object only after success; zip_ now reads from this mapping, which
  // ClosePackage releases only after closing zip_.
  mapping_ = std::move(mapping);
  package_offset_ = loc.offset;
  package_length_ = loc.length;
  archive_ = {bytes + loc.offset, static_cast<size_t>(loc.length)};
  return {};
}

config::Result LauncherConfig::OpenArchive(const void* data, size_t length) {
  ClosePackage();
  if (!zip_.Open(data, length)) return Error::kNotAnArchive;
  // Offset 0 because the caller's buffer is itself the archive; archive_ points at the caller's
  // bytes, not at a mapping.
  package_offset_ = 0;
  package_length_ = length;
  archive_ = {static_cast<const uint8_t*>(data), length};
  return {};
}

std::optional<std::vector<uint8_t>> LauncherConfig::ReadEntry(std::string_view name) const {
  // Entry names are matched case-sensitively, unlike the settings' section and key names.
  return zip_.Read(name, /*case_sensitive=*/true);
}

bool LauncherConfig::HasEntry(std::string_view name) const {
  return zip_.Locate(name, /*case_sensitive=*/true).has_value();
}

std::vector<std::string> LauncherConfig::EntryNames() const {
  return zip_.EntryNames();
}

config::Result LauncherConfig::LoadSettingsEntry(std::string_view name) {
  auto bytes = ReadEntry(name);
  // A missing entry is kSettingsMissing; an entry that exists but cannot be parsed becomes
  // kSettingsUnreadable in LoadSettingsText.
  if (!bytes) return Error::kSettingsMissing;
  return LoadSettingsText(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

config::Result LauncherConfig::LoadSettingsText(std::string_view text) {
  // UTF-8 mode is set again before each load; a negative SI_Error is a failure, while the
  // non-negative codes all count as success.
  ini_->reader.SetUnicode(true);
  SI_Error rc = ini_->reader.LoadData(text.data(), text.size());
  if (rc < 0) return Error::kSettingsUnreadable;
  return {};
}

std::string LauncherConfig::GetString(std::string_view section, std::string_view key,
                                      std::string_view default_value) const {
  std::string s(section), k(key);
  // A nullptr default tells absence apart from an empty value: a key written with nothing after
  // '=' returns an empty string, not default_value.
  const char* value = ini_->reader.GetValue(s.c_str(), k.c_str(), nullptr);
  if (value == nullptr) return std::string(default_value);
  return value;
}

int32_t LauncherConfig::GetInt(std::string_view section, std::string_view key,
                               int32_t default_value) const {
  std::string s(section), k(key);
  const char* value = ini_->reader.GetValue(s.c_str(), k.c_str(), nullptr);
  if (value == nullptr) return default_value;
  // A present key goes through ParseLeadingInt, so a present but non-numeric value gives that
  // parse's result instead of default_value.
  return ParseLeadingInt(value);
}

bool LauncherConfig::HasKey(std::string_view section, std::string_view key) const {
  std::string s(section), k(key);
  return ini_->reader.GetValue(s.c_str(), k.c_str(), nullptr) != nullptr;
}

bool LauncherConfig::HasSection(std::string_view section) const {
  std::string s(section);
  return ini_->reader.GetSection(s.c_str()) != nullptr;
}

const PicRecord* LauncherConfig::Picture(int32_t number) const {
  // Numbers are 1-based, as in gamePicN and a button's image; 0, negatives or numbers past the
  // list give nullptr, e.g. with 3 pictures number 3 is pics[2] and 4 is nullptr.
  if (number < 1 || static_cast<size_t>(number) > settings_.pics.size()) return nullptr;
  return &settings_.pics[static_cast<size_t>(number) - 1];
}

config::Result LauncherConfig::LoadConfig() {
  // Resetting first means any field not reached before an early failure keeps its default, and
  // every list starts empty.
  settings_ = ConfigSettings{};
  load_error_.clear();
  ConfigSettings& c = settings_;
  const std::string_view g = "global";
  // The lambdas all read section global: text cuts the value to its field width, colour defaults
  // to 16777215, and flag is true for any value of 1 or above.
  auto text = [&](std::string_view key, size_t field, std::string_view def) {
    return FitToField(GetString(g, key, def), field);
  };
  auto integer = [&](std::string_view key, int32_t def) { return GetInt(g, key, def); };
  auto colour = [&](std::string_view key) {
    return static_cast<uint32_t>(GetInt(g, key, 16777215));
  };
  auto flag = [&](std::string_view key) { return GetInt(g, key, 0) >= 1; };

  // 1.
  c.gameheader = text("gameheader", width::kGameheader, "");
  c.linkCount = integer("linkCount", 0);
  c.left = integer("left", 0);
  c.right = integer("right", 0);
  c.top = integer("top", 0);
  c.bottom = integer("bottom", 0);
  c.topLeftImage = integer("topLeftImage", 0);
  c.topRightImage = integer("topRightImage", 0);
  c.bottomLeftImage = integer("bottomLeftImage", 0);
  c.bottomRight = integer("bottomRight", 0);
  c.topImage = integer("topImage", 0);
  c.leftImage = integer("leftImage", 0);
  c.htmlHeadHeight = integer("htmlHeadHeight", 0);
  c.minGameWidth = integer("minGameWidth", 800);
  c.minGameHeight = integer("minGameHeight", 600);
  c.loginWidth = integer("loginWidth", 800);
  c.loginHeight = integer("loginHeight", 600);
  // 2.
  c.edgeImages.clear();
  // Each absent edgeImageK defaults to 9, so the list always holds eight values.
  for (int k = 1; k <= 8; ++k) c.edgeImages.push_back(integer("edgeImage" + std::to_string(k), 9));
  // 3.
  c.titleColor = colour("titleColor");
  c.loginCenterColor = colour("loginCenterColor");
  c.title = text("title", width::kTitle, "");
  c.firstUrl = text("firstUrl", width::kFirstUrl, "");
  c.BoRegedit = flag("BoRegedit");
  c.BoLihk = flag("BoLihk");
  c.notityTitle = text("notityTitle", width::kNotityTitle, "");
  c.notifyCloseTitle = text("notifyCloseTitle", width::kNotifyCloseTitle, "");
  c.initname = text("initname", width::kInitname, "");
  c.suffix = text("suffix", width::kSuffix, "cbp,swf,zip,txt,dat");
  c.from = text("from", width::kFrom, "");
  c.ipEchoAddress = text("ipEchoAddress", width::kIpEchoAddress, "");
  c.clearFlashTitle = text("clearFlashTitle", width::kClearFlashTitle, "");
  c.clearFlashMsg = text("clearFlashMsg", width::kClearFlashMsg, "");
  c.closeMsg = text("closeMsg", width::kCloseMsg, "");
  c.versionUrl = text("versionUrl", width::kVersionUrl, "");
  c.exeUrl = text("exeUrl", width::kExeUrl, "");
  c.updatePublicKey = text("updatePublicKey", width::kUpdatePublicKey, "");
  c.server = text("server", width::kServer, "");
  c.version = text("version", width::kVersion, "");
  c.spid = text("spid", width::kSpid, "qmvr_tok");
  c.loginPhpName = text("loginPhpName", width::kLoginPhpName, "login.php");
  c.gameClientPhpName = text("gameClientPhpName", width::kGameClientPhpName, "game_client.php");
  c.hashkey = text("hashkey", width::kHashkey, "hashkey.txt");
  c.hashdicttxt = text("hashdicttxt", width::kHashdicttxt, "hashdict.txt");
  c.hashdictzip = text("hashdictzip", width::kHashdictzip, "hashdict.zip");
  c.BoPlaySwf = flag("BoPlaySwf");
  c.swf = text("swf", width::kSwf, "GameFrame.swf");
  // 4.
  c.aesKey = text("aesKey", width::kAesKey, kDefaultAesKey);
  // The length is checked after cutting to the 32-byte field, which keeps at most 31 bytes; the
  // message reports the uncut length from the file, e.g. a 40-byte key is reported as 40.
  if (c.aesKey.size() != 16) {
    load_error_ = "aesKey must be exactly 16 bytes long (it has " +
                  std::to_string(GetString(g, "aesKey", kDefaultAesKey).size()) + ")";
    return Error::kKeyLength;
  }
  // 5.
  c.port = integer("port", 80);
  c.menuCount = integer("menuCount", 0);
  c.logintexts = text("logintexts", width::kLogintexts, "");
  c.loginTextX = integer("loginTextX", 0);
  c.loginTextY = integer("loginTextY", 0);
  c.logx = integer("logx", 0);
  c.logy = integer("logy", 0);
  c.titlex = integer("titlex", 0);
  c.titley = integer("titley", 0);
  c.titleWidth = integer("titleWidth", 0);
  c.titleHeight = integer("titleHeight", 0);
  c.force = integer("force", 0);
  c.connectPort = integer("connectPort", 0);
  // 6.
  c.tipmsgs.clear();
  // The five tip messages are taken without a width cut and pushed even when absent, so the list
  // always holds five.
  for (int k = 1; k <= 5; ++k) c.tipmsgs.push_back(GetString(g, "tipmsg" + std::to_string(k)));
  // 7.
  if (c.linkCount < 1) {
    load_error_ = "linkCount must be 1 or more (it is " + std::to_string(c.linkCount) + ")";
    return Error::kNoLinks;
  }
  auto too_many = [&](std::string_view key, int32_t count) {
    // Each count is capped before any loop builds records; the first count over the limit sets
    // load_error_ and stops the load.
    if (count <= kMaxRecordCount) return false;
    load_error_ = std::string(key) + " must be at most " + std::to_string(kMaxRecordCount) +
                  " (it is " + std::to_string(count) + ")";
    return true;
  };
  // menuCount has only an upper limit; zero or a negative count gives no menus because the loop
  // below never runs.
  if (too_many("linkCount", c.linkCount) || too_many("menuCount", c.menuCount)) {
    return Error::kTooManyRecords;
  }
  // 8.
  for (int64_t n = 1; n <= c.linkCount; ++n) {
    std::string s = "link" + std::to_string(n);
    LinkRecord r;
    r.url = FitToField(GetString(s, "url", "_blank"), width::kLinkUrl);
    r.x = GetInt(s, "x", 0);
    r.y = GetInt(s, "y", 0);
    r.width = GetInt(s, "width", 0);
    r.height = GetInt(s, "height", 0);
    r.type = GetInt(s, "type", 0);
    c.links.push_back(std::move(r));
  }
  // 9.
  for (int64_t n = 1; n <= c.menuCount; ++n) {
    std::string s = "menu" + std::to_string(n);
    MenuRecord r;
    r.title = FitToField(GetString(s, "title"), width::kMenuTitle);
    r.type = GetInt(s, "type", 0);
    c.menus.push_back(std::move(r));
  }
  // 10.
  c.picCount = integer("picCount", 0);
  if (too_many("picCount", c.picCount)) return Error::kTooManyRecords;
  for (int64_t n = 1; n <= c.picCount; ++n) {
    std::string s = "gamePic" + std::to_string(n);
    PicRecord r;
    r.x = GetInt(s, "x", 0);
    r.y = GetInt(s, "y", 0);
    r.width = GetInt(s, "width", 0);
    r.height = GetInt(s, "height", 0);
    r.interval = GetInt(s, "interval", 0);
    r.count = GetInt(s, "count", 0);
    c.pics.push_back(r);
  }
  // 11.
  c.gameButtonCount = integer("gameButtonCount", 0);
  if (too_many("gameButtonCount", c.gameButtonCount)) return Error::kTooManyRecords;
  for (int64_t n = 1; n <= c.gameButtonCount; ++n) {
    std::string s = "gamebutton" + std::to_string(n);
    ButtonRecord r;
    r.x = GetInt(s, "x", 0);
    r.y = GetInt(s, "y", 0);
    r.type = GetInt(s, "type", 0);
    r.image = GetInt(s, "image", 0);
    // The colour is parsed as int32 and then cast, so a negative value wraps, e.g. -1 becomes
    // 0xFFFFFFFF.
    r.color = static_cast<uint32_t>(GetInt(s, "color", 16777215));
    r.title = FitToField(GetString(s, "title"), width::kButtonTitle);
    r.url = FitToField(GetString(s, "url"), width::kButtonUrl);
    r.tips = FitToField(GetString(s, "tips"), width::kButtonTips);
    c.buttons.push_back(std::move(r));
  }
  // 12.
  return {};
}
