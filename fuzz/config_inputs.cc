// Inputs of the configuration package's parsers: see fuzz_inputs.h.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "config/config_records.h"
#include "config/image_end.h"
#include "config/launcher_config.h"
#include "config/memory_zip.h"
#include "config/settings_dump.h"
#include "config/text_rules.h"
#include "config/zip_writer.h"
#include "fuzz/fuzz_inputs.h"

namespace fuzz_inputs {
namespace {

// Whole UTF-8 sequences of the right lead and continuation bytes (the cut
// rule's own view of UTF-8: overlong forms are not its concern).
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte fixes the sequence length: 0xE2 gives (0xE2 & 0xF0) == 0xE0, so 3 bytes. A
    // continuation byte (0x80–0xBF) or a byte from 0xF8 up matches no pattern and gives 0, which
    // is rejected below.
    const size_t n = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
    // Because i < text.size(), the subtraction cannot wrap. A lead byte whose sequence would run
    // past the end is rejected the same way as an unknown lead byte.
    if (n == 0 || n > text.size() - i) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A text cut to its field: within the width, a prefix of what the file
// holds, and whole characters when the file's value is UTF-8.
std::string CheckField(const LauncherConfig& config, std::string_view section, std::string_view key,
                       const std::string& value, size_t width) {
  // One byte of the width is kept spare, so a width of 64 admits at most 63 bytes of value.
  if (value.size() + 1 > width) return std::string(key) + " is wider than its field";
  // With no key in the file there is nothing to compare against, so any value within the width
  // passes.
  if (!config.HasKey(section, key)) return {};
  const std::string stored = config.GetString(section, key);
  if (!std::string_view(stored).starts_with(value))
    return std::string(key) + " is not its value cut";
  // The character-boundary rule only applies when the stored text is itself valid UTF-8. Otherwise
  // any byte prefix is acceptable.
  if (IsValidUtf8(stored) && !IsValidUtf8(value))
    return std::string(key) + " was cut inside a character";
  // Cutting is allowed only when the stored text does not fit. With width 8, a 7-byte stored text
  // needs 8 bytes, so the value must equal it whole.
  if (stored.size() + 1 <= width && value != stored)
    return std::string(key) + " was cut though it fits";
  return {};
}

// Only ASCII letters are folded. The four-iterator std::equal returns false for names of different
// lengths.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Entries (at most this many) are read and written again.
constexpr size_t kMaxEntriesChecked = 16;

// Lists the entry names and checks up to 16 of them. Each one is located, extracted and looked up
// again without regard to letter case. The first extracted copy of each name is then written into
// a new archive, and that archive must read back the same bytes.
std::string CheckOpenArchive(config::MemoryZip& zip) {
  const std::vector<std::string> names = zip.EntryNames();
  config::ZipWriter writer;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> kept;
  for (size_t i = 0; i < names.size() && i < kMaxEntriesChecked; ++i) {
    const std::string& name = names[i];
    // minizip takes names as C strings (one with a NUL cannot be asked
    // for) and looks up names of at most 255 bytes.
    if (name.empty() || name.size() > 255 || name.find('\0') != std::string::npos) continue;
    // ExtractCurrent is called right after this Locate. That keeps the extracted bytes and the
    // size paired to this name.
    const std::optional<uint64_t> size = zip.Locate(name, /*case_sensitive=*/true);
    if (!size) return "a listed entry cannot be located";
    const std::optional<std::vector<uint8_t>> bytes = zip.ExtractCurrent();
    // A failed extraction is not a fault here. Only bytes of the wrong length are.
    if (bytes && bytes->size() != *size) return "an entry extracted to another size than its own";
    if (bytes && bytes->size() > config::MemoryZip::kMaxEntrySize)
      return "an entry larger than the limit was extracted";
    // The dictionary archive's lookup: letter case ignored, same entry
    // size unless another entry matches first.
    std::string upper = name;
    // Only ASCII letters are raised, so "dict.txt" is looked up as "DICT.TXT".
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::optional<uint64_t> any_case = zip.Locate(upper, /*case_sensitive=*/false);
    if (!any_case) return "an entry is not found with its name in other letter case";
    // For names {"A.txt", "a.TXT"}, the case-ignoring lookup at i = 1 may legitimately find the
    // earlier entry. The size comparison therefore applies only to the first name of each
    // case-folded group.
    const bool first_of_its_name =
        std::find_if(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i),
                     [&](const std::string& other) { return SameNameIgnoringCase(other, name); }) ==
        names.begin() + static_cast<std::ptrdiff_t>(i);
    if (first_of_its_name && *any_case != *size)
      return "a lookup ignoring letter case found another entry";
    // Exact duplicates are kept once, so the rewritten archive never holds two entries of one
    // name.
    if (bytes && first_of_its_name &&
        std::none_of(kept.begin(), kept.end(), [&](const auto& e) { return e.first == name; })) {
      kept.emplace_back(name, *bytes);
    }
  }
  // If no entry was extracted, there is nothing to rewrite.
  if (kept.empty()) return {};
  // What was read, written again, reads back the same.
  for (const auto& [name, bytes] : kept)
    if (!writer.Add(name, bytes, /*deflate=*/bytes.size() % 2 == 0)) return {};
  const std::optional<std::vector<uint8_t>> archive = writer.Finish();
  if (!archive) return {};
  config::MemoryZip again;
  // Only bytes the writer itself produced reach this point, so a failure to open them is a fault.
  if (!again.Open(archive->data(), archive->size())) return "a rewritten archive does not open";
  for (const auto& [name, bytes] : kept) {
    const std::optional<std::vector<uint8_t>> read = again.Read(name);
    if (!read || *read != bytes) return "a rewritten entry reads back other bytes";
  }
  return {};
}

}  // namespace

std::string CheckSettingsFile(const uint8_t* data, size_t size) {
  LauncherConfig config;
  // Text the loader rejects passes untested.
  if (!config.LoadSettingsText(std::string_view(reinterpret_cast<const char*>(data), size)))
    return {};
  const bool loaded = static_cast<bool>(config.LoadConfig());
  // Success must come with an empty error, and failure with a non-empty one.
  if (loaded != config.LoadError().empty()) return "the load error does not match the result";
  if (!loaded) return {};
  const ConfigSettings& s = config.settings();
  if (s.aesKey.size() != 16) return "a loaded aesKey is not 16 bytes";
  if (s.linkCount < 1) return "a load succeeded with linkCount below 1";
  // A negative count means no records, so a menuCount of -3 expects an empty menu list.
  auto records = [](int32_t count) { return static_cast<size_t>(std::max(count, 0)); };
  if (s.links.size() != records(s.linkCount) || s.menus.size() != records(s.menuCount) ||
      s.pics.size() != records(s.picCount) || s.buttons.size() != records(s.gameButtonCount))
    return "a record list does not hold its count of records";
  if (s.edgeImages.size() != 8 || s.tipmsgs.size() != 5) return "a fixed list has another size";

  namespace w = config::width;
  // Each row gives the key under [global], the parsed field it was read into, and that field's
  // width.
  const std::pair<const char*, std::pair<const std::string*, size_t>> global[] = {
      {"gameheader", {&s.gameheader, w::kGameheader}},
      {"title", {&s.title, w::kTitle}},
      {"firstUrl", {&s.firstUrl, w::kFirstUrl}},
      {"notityTitle", {&s.notityTitle, w::kNotityTitle}},
      {"notifyCloseTitle", {&s.notifyCloseTitle, w::kNotifyCloseTitle}},
      {"initname", {&s.initname, w::kInitname}},
      {"suffix", {&s.suffix, w::kSuffix}},
      {"from", {&s.from, w::kFrom}},
      {"ipEchoAddress", {&s.ipEchoAddress, w::kIpEchoAddress}},
      {"clearFlashTitle", {&s.clearFlashTitle, w::kClearFlashTitle}},
      {"clearFlashMsg", {&s.clearFlashMsg, w::kClearFlashMsg}},
      {"closeMsg", {&s.closeMsg, w::kCloseMsg}},
      {"versionUrl", {&s.versionUrl, w::kVersionUrl}},
      {"exeUrl", {&s.exeUrl, w::kExeUrl}},
      {"updatePublicKey", {&s.updatePublicKey, w::kUpdatePublicKey}},
      {"server", {&s.server, w::kServer}},
      {"version", {&s.version, w::kVersion}},
      {"spid", {&s.spid, w::kSpid}},
      {"loginPhpName", {&s.loginPhpName, w::kLoginPhpName}},
      {"gameClientPhpName", {&s.gameClientPhpName, w::kGameClientPhpName}},
      {"hashkey", {&s.hashkey, w::kHashkey}},
      {"hashdicttxt", {&s.hashdicttxt, w::kHashdicttxt}},
      {"hashdictzip", {&s.hashdictzip, w::kHashdictzip}},
      {"swf", {&s.swf, w::kSwf}},
      {"aesKey", {&s.aesKey, w::kAesKey}},
      {"logintexts", {&s.logintexts, w::kLogintexts}},
  };
  // The first broken field ends the check, so only one fault is reported.
  for (const auto& [key, field] : global) {
    std::string fault = CheckField(config, "global", key, *field.first, field.second);
    if (!fault.empty()) return fault;
  }
  for (size_t i = 0; i < s.links.size(); ++i) {
    // Sections are numbered from 1, so links[0] is checked against key url in section "link1".
    std::string fault =
        CheckField(config, "link" + std::to_string(i + 1), "url", s.links[i].url, w::kLinkUrl);
    if (!fault.empty()) return fault;
  }
  for (size_t i = 0; i < s.menus.size(); ++i) {
    std::string fault = CheckField(config, "menu" + std::to_string(i + 1), "title",
                                   s.menus[i].title, w::kMenuTitle);
    if (!fault.empty()) return fault;
  }
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    const std::string section = "gamebutton" + std::to_string(i + 1);
    const ButtonRecord& b = s.buttons[i];
    // Each button is checked in its three text fields, all in the same section.
    for (auto [key, value, width] :
         {std::tuple{"title", &b.title, w::kButtonTitle}, std::tuple{"url", &b.url, w::kButtonUrl},
          std::tuple{"tips", &b.tips, w::kButtonTips}}) {
      std::string fault = CheckField(config, section, key, *value, width);
      if (!fault.empty()) return fault;
    }
  }
  // Integers read as their leading number, whatever else the value holds.
  if (config.HasKey("global", "port") &&
      s.port != config::ParseLeadingInt(config.GetString("global", "port")))
    return "port is not the value's leading number";
  // A dump of successfully loaded settings must produce some text.
  if (config::DumpSettings(s).empty()) return "the settings dump is empty";
  return {};
}

std::string CheckZipArchive(const uint8_t* data, size_t size) {
  config::MemoryZip zip;
  // An archive that does not open is not a fault.
  if (!zip.Open(data, size)) return {};
  return CheckOpenArchive(zip);
}

std::string CheckPackageFinder(const uint8_t* data, size_t size) {
  // The end is empty when no image end is found. The package location is computed independently,
  // and the two must agree.
  const std::optional<uint64_t> end = config::FindImageEnd(data, size);
  const config::PackageLocation location = config::LocatePackage(data, size);
  // A non-empty package must begin exactly at the image end and run to the last byte of the file.
  if (location.length != 0) {
    if (!end || *end != location.offset) return "the package does not start at the image end";
    if (location.offset + location.length != size) return "the package does not end the file";
  } else if (location.offset != size) {
    return "an empty package does not lie at the file's end";
  } else if (end && *end < size) {
    return "bytes after the image end are not the package";
  }
  // An image end may only be reported for data whose format is recognised.
  if (end && config::DetectImageFormat(data, size) == config::ImageFormat::kUnknown)
    return "an unknown format has an image end";

  // Appending a package moves nothing: every header read lay in the image.
  if (end) {
    // The copy grows by eight bytes. If every header the finder reads lies inside the image, the
    // end it reports cannot change.
    std::vector<uint8_t> longer(data, data + size);
    longer.insert(longer.end(), {'P', 'K', 5, 6, 0, 0, 0, 0});
    // This only runs when an end was found, so an end that disappears after appending counts as
    // moved.
    const std::optional<uint64_t> again = config::FindImageEnd(longer.data(), longer.size());
    if (again != end) return "appended bytes moved the image end";
  }

  // The launcher then opens the package in place, as a zip archive.
  if (location.length == 0) return {};
  config::MemoryZip zip;
  // The package is opened at its offset within the input, without copying, and the archive checks
  // run as for any zip input.
  if (!zip.Open(data + location.offset, static_cast<size_t>(location.length))) return {};
  return CheckOpenArchive(zip);
}

}  // namespace fuzz_inputs
