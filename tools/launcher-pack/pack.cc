/*
 * Builds a launcher by cutting any appended package off the launcher executable and writing the
 * executable followed by a configuration zip; it also reads such settings back for --dump. Pack
 * runs its steps in order: StripPackage on the program, then ZipConfigFolder or a zip probe for
 * the configuration. Next, ValidatePackage, RefusePackage (refusals) and CheckPackage (warnings)
 * run on one LauncherConfig, followed by the player entries. Finally a temporary file is written,
 * reopened the way the launcher opens itself, and renamed over the output. Every check uses the
 * launcher's own loaders, and their message boxes are captured as text instead of shown.
 */
#include "tools/launcher-pack/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string_view>

#include "app/package_loaders.h"
#include "config/image_end.h"
#include "config/launcher_config.h"
#include "config/memory_zip.h"
#include "config/package_entries.h"
#include "config/settings_dump.h"
#include "config/settings_reference.h"
#include "config/zip_writer.h"
#include "platform/bitmap.h"
#include "platform/message_box.h"
#include "tools/launcher-pack/player_entries.h"
#include "update/launcher_signature.h"

namespace launcher_pack {
namespace {

namespace fs = std::filesystem;

// Printed on out for --help, and on err with status 2 when no option is given; the exit statuses
// it lists are the ones RunLauncherPack returns.
constexpr std::string_view kUsage =
    R"(Usage:
  launcher-pack --launcher PROGRAM --config FOLDER|ZIP --output FILE
                [--no-player | --player DIR] [--player-all-builds]
  launcher-pack --dump FILE
  launcher-pack --settings-reference
  launcher-pack --help

Builds a game's launcher: PROGRAM (the launcher program, ELF or PE) with the
configuration appended as a zip archive. FOLDER is the configuration folder
itself: FOLDER/cg.txt becomes the entry "config/cg.txt", FOLDER/main1.png
"config/main1.png", and so on (subfolders keep their relative paths). A ZIP
is appended as it is; its entries must already be named "config/...".
A package already appended to PROGRAM is replaced, not stacked. OUTPUT is
written with mode 0755 through a temporary file beside it; it may be
PROGRAM itself.

The movie player's files (the player page and Ruffle's web build) go in
too, under "player/": the launcher plays from them wherever it is copied.
They are compressed, except the WebAssembly (stored as it is, about 9 MB
more, so that the launcher serves it without inflating it first). They come from the installed player (the folders the launcher
itself looks in) or from --player DIR. Of Ruffle's two WebAssembly builds
only the one without extensions goes in (the one the player page loads);
--player-all-builds packs both.
--no-player leaves them out: the launcher then needs an installed player.

The settings are loaded exactly as the launcher loads them at start-up, and
every image and movie a reachable screen loads is loaded with the launcher's
own loaders: when the launcher would stop at start-up or a screen would stop
(an image that is missing or no PNG, too few pictures for the update dialog,
an updatePublicKey that refuses every update), nothing is written and the
entry and the launcher's own message are shown (exit status 1). What only
degrades (an ignored link, a picture outside the sprite sheet, no update
key) is reported as a warning and the launcher is still written.

--dump FILE prints every setting as the launcher reads it, one
"section.key=value" per line, in the launcher's reading order. FILE is a
configuration folder, a settings file (cg.txt), a zip archive or a packed
launcher. Settings the launcher would refuse: exit status 1.

--settings-reference prints the reference of every setting (Markdown, the
docs/settings.md of the sources), made from the launcher's settings reader.

Exit status: 0 success (warnings allowed), 1 error, 2 wrong usage.
)";

std::string ErrnoText(int e) {
  return std::strerror(e);
}

// Reads the file in binary mode into bytes, replacing what they held. An empty file succeeds with
// no bytes, and the caller decides whether that is acceptable.
bool ReadWholeFile(const std::string& path, Bytes* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path + ": " + ErrnoText(errno);
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

// Adds the message box the launcher shows for `result` (as "caption: text"),
// if it shows one.
void NoteBox(const config::Result& result, std::vector<std::string>* out) {
  // MessageFor maps the error to the box the launcher would show. An empty text means that error
  // shows no box, and nothing is added.
  const config::ErrorMessage box = config::MessageFor(result.error());
  if (!box.text.empty()) out->push_back(std::string(box.caption) + ": " + std::string(box.text));
}

// Collects the message boxes the screens' loaders show while alive, as
// "caption: text".
class CaptureBoxes {
 public:
  // Installs a presenter that records "caption: text" and answers kIdOk, so the loaders go on
  // without waiting for a dialog. The presenter it replaces is kept and restored by the
  // destructor, which is why a capture must be scoped and is not copyable.
  explicit CaptureBoxes(std::vector<std::string>* out) {
    previous_ = platform::SetMessageBoxPresenter(
        [out](std::string_view text, std::string_view caption, unsigned) {
          out->push_back(std::string(caption) + ": " + std::string(text));
          return platform::kIdOk;
        });
  }
  ~CaptureBoxes() { platform::SetMessageBoxPresenter(previous_); }
  CaptureBoxes(const CaptureBoxes&) = delete;
  CaptureBoxes& operator=(const CaptureBoxes&) = delete;

 private:
  platform::MessageBoxPresenter previous_;
};

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Explains a missing settings entry: names that differ only in case.
std::string ExplainMissingSettings(const LauncherConfig& config) {
  std::string want(LauncherConfig::kSettingsEntry);
  std::string text = "the package has no entry \"" + want + "\"";
  // First looks for a name that matches the settings entry only when lower-cased, such as
  // "Config/CG.txt". Then it looks for a cg.txt at the top or under another folder, such as
  // "game/config/cg.txt"; the size test makes sure something precedes "/cg.txt". With neither,
  // only the plain sentence is returned.
  for (const std::string& name : config.EntryNames()) {
    if (Lower(name) == want) {
      return text + " (it has \"" + name + "\": entry names are case-sensitive)";
    }
  }
  for (const std::string& name : config.EntryNames()) {
    if (name == "cg.txt" || (name.size() > 7 && name.ends_with("/cg.txt"))) {
      return text + " (it has \"" + name + "\": the settings must be config/cg.txt)";
    }
  }
  return text;
}

// Settings loaded (LoadSettingsEntry/Text succeeded): checks the counts the
// tool refuses, then runs LoadConfig().
void RunLoadConfig(LauncherConfig& config, Validation* v) {
  // Each count above kMaxRecordCount is refused before LoadConfig runs, and a missing key reads as
  // 0. The first key over the limit ends the check, and v stays not ok, since ok is set only at
  // the end of this function.
  for (const char* key : {"linkCount", "menuCount", "picCount", "gameButtonCount"}) {
    int32_t count = config.GetInt("global", key, 0);
    if (count > kMaxRecordCount) {
      v->explanation = std::string(key) + " is " + std::to_string(count) + "; launcher-pack " +
                       "accepts at most " + std::to_string(kMaxRecordCount) +
                       " (the launcher builds one record per number)";
      return;
    }
  }
  // A failed LoadConfig yields both the launcher's box, if it shows one, and the config's own
  // error text.
  if (const config::Result loaded = config.LoadConfig(); !loaded) {
    NoteBox(loaded, &v->messages);
    v->explanation = config.LoadError();
    return;
  }
  v->ok = true;
}

// Width and height from a PNG's IHDR chunk.
std::optional<std::pair<uint32_t, uint32_t>> PngSize(const Bytes& png) {
  // Compares the fixed 8-byte signature, then requires the IHDR chunk type at offset 12; width and
  // height are big-endian 32-bit values at offsets 16 and 20, hence the 24-byte minimum. For
  // example, bytes 00 00 02 00 at offset 16 give a width of 512. The rest of the file is not
  // checked.
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 24 || std::memcmp(png.data(), kSig, 8) != 0 ||
      std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  auto be32 = [&](size_t at) {
    return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) |
           (uint32_t{png[at + 2]} << 8) | uint32_t{png[at + 3]};
  };
  return std::make_pair(be32(16), be32(20));
}

// Sections count from 1 while vectors count from 0, so index 0 with "link" gives "[link1]".
std::string Section(std::string_view name, size_t index) {
  return "[" + std::string(name) + std::to_string(index + 1) + "]";
}

}  // namespace

// Zips every regular file under folder. Each entry is named "config/" plus the path relative to
// folder with forward slashes, so FOLDER/img/a.png becomes "config/img/a.png". Entries are
// deflated and carry the file's modification time, or 0 when stat fails. Any listing, naming,
// reading or archive failure sets error and returns no archive.
std::optional<Bytes> ZipConfigFolder(const std::string& folder, std::string* error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = folder + " is not a folder";
    return std::nullopt;
  }
  // Relative paths of every regular file, sorted for a stable archive.
  std::vector<std::pair<std::string, fs::path>> files;
  fs::recursive_directory_iterator it(folder, ec), end;
  if (ec) {
    *error = "cannot list " + folder + ": " + ec.message();
    return std::nullopt;
  }
  // increment(ec) is used instead of ++ so that a listing error lands in ec instead of throwing;
  // ec is checked at the top of each pass.
  for (; it != end; it.increment(ec)) {
    if (ec) {
      *error = "cannot list " + folder + ": " + ec.message();
      return std::nullopt;
    }
    if (!it->is_regular_file(ec)) continue;
    std::string relative = fs::relative(it->path(), folder, ec).generic_string();
    if (ec || relative.empty()) {
      *error = "cannot name " + it->path().string() + " inside " + folder;
      return std::nullopt;
    }
    files.emplace_back(relative, it->path());
  }
  // Sorting by relative path makes the entry order the same from run to run, whatever order the
  // file system lists the files in.
  std::sort(files.begin(), files.end());
  config::ZipWriter writer;
  for (const auto& [relative, path] : files) {
    Bytes data;
    if (!ReadWholeFile(path.string(), &data, error)) return std::nullopt;
    struct stat st {};
    std::time_t mtime = stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
    if (!writer.Add("config/" + relative, data, /*deflate=*/true, mtime)) {
      *error = "cannot add " + path.string() + " to the archive";
      return std::nullopt;
    }
  }
  auto zip = writer.Finish();
  if (!zip) *error = "cannot build the archive of " + folder;
  return zip;
}

// Keeps the bytes up to the end of the executable image that FindImageEnd reads from the ELF or PE
// headers, dropping anything appended after it, such as an earlier package. A 1,000,000-byte file
// whose image ends at 900,000 gives its first 900,000 bytes. A file shorter than its headers say
// is refused.
std::optional<Bytes> StripPackage(const Bytes& program, std::string* error) {
  if (config::DetectImageFormat(program.data(), program.size()) == config::ImageFormat::kUnknown) {
    *error = "not a launcher program: neither an ELF nor a PE executable";
    return std::nullopt;
  }
  auto end = config::FindImageEnd(program.data(), program.size());
  if (!end) {
    *error = "not a launcher program: its executable headers lie outside the file";
    return std::nullopt;
  }
  if (*end > program.size()) {
    *error = "not a launcher program: the file is shorter than its headers say (" +
             std::to_string(program.size()) + " bytes, image ends at " + std::to_string(*end) + ")";
    return std::nullopt;
  }
  return Bytes(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(*end));
}

// Opens zip in config, loads the settings entry and runs RunLoadConfig, stopping at the first step
// that fails. config keeps the archive open, so the caller can go on with RefusePackage and
// CheckPackage on it. The explanation tells a missing settings entry apart from one that is
// present but not an INI text.
Validation ValidatePackage(LauncherConfig& config, const Bytes& zip) {
  Validation v;
  if (const config::Result opened = config.OpenArchive(zip.data(), zip.size()); !opened) {
    NoteBox(opened, &v.messages);
    v.explanation = "the configuration is not a zip archive";
    return v;
  }
  if (const config::Result loaded = config.LoadSettingsEntry(LauncherConfig::kSettingsEntry);
      !loaded) {
    NoteBox(loaded, &v.messages);
    if (!config.HasEntry(LauncherConfig::kSettingsEntry)) {
      v.explanation = ExplainMissingSettings(config);
    } else {
      v.explanation = "config/cg.txt cannot be read as an INI text";
    }
    return v;
  }
  RunLoadConfig(config, &v);
  return v;
}

// Returns one line per reason the launcher would stop; an empty result means there is none. Each
// entry a reachable screen needs is loaded with the launcher's own loader for its kind (picture,
// bitmap or raw movie bytes) while message boxes are captured. A failure line names the entry, why
// it failed, its purpose, which screen stops and the boxes shown.
std::vector<std::string> RefusePackage(const LauncherConfig& config) {
  const ConfigSettings& s = config.settings();
  std::vector<std::string> refusals;
  for (const config::RequiredEntry& entry : config::RequiredEntries(s)) {
    std::vector<std::string> boxes;
    bool loaded = false;
    {
      CaptureBoxes capture(&boxes);
      platform::CBitmap image;
      switch (entry.load) {
        case config::EntryLoad::kPicture:
          loaded = app::LoadPictureEntry(config, entry.name, image);
          break;
        case config::EntryLoad::kBitmap:
          loaded = app::LoadBitmapEntry(config, entry.name, image);
          break;
        case config::EntryLoad::kMovie:
          loaded = app::ReadEntryOrReport(config, entry.name).has_value();
          break;
      }
    }
    if (loaded) continue;
    const char* why = !config.HasEntry(entry.name)              ? " is missing"
                      : entry.load == config::EntryLoad::kMovie ? " cannot be read (damaged)"
                                                                : " is not a PNG image the "
                                                                  "launcher can decode";
    std::string line = entry.name + why + " (" + entry.purpose + "): " +
                       (entry.screen == "start-up" ? std::string("the launcher stops at start-up")
                                                   : std::string(entry.screen) + " stops");
    for (const std::string& box : boxes) line += "; message box \"" + box + "\"";
    refusals.push_back(std::move(line));
  }
  // Refused when there are fewer pictures than the close-button picture's number; the size of pics
  // is what is compared, and picCount is only reported.
  if (s.pics.size() < static_cast<size_t>(config::kCloseButtonPicture)) {
    refusals.push_back("picCount is " + std::to_string(s.picCount) +
                       ": the update dialog stops without gamePic17 (progress bar), gamePic18 "
                       "(its fill) and gamePic19 (close button), so no game can start");
  }
  if (!s.updatePublicKey.empty()) {
    if (const char* problem = update::UpdateKeyProblem(s.updatePublicKey)) {
      refusals.push_back(std::string(problem) + " (\"" + s.updatePublicKey +
                         "\"): the launcher refuses every update; use the line "
                         "launcher-keygen printed");
    }
  }
  return refusals;
}

// Produces warnings only: the launcher still runs, with the affected item ignored or left
// undefined. Picture numbers are first checked against 1..pics. Pieces in range are then checked
// against the size of config/style.png, when that entry reads and has a PNG header.
std::vector<std::string> CheckPackage(const LauncherConfig& config) {
  const ConfigSettings& s = config.settings();
  std::vector<std::string> warnings;
  for (size_t i = 0; i < s.links.size(); ++i) {
    const int32_t type = s.links[i].type;
    // Types 1 to 4 are the ones the window handles; any other value, including 0 or a negative,
    // only draws a warning.
    if (type < 1 || type > 4) {
      warnings.push_back(Section("link", i) + " has type " + std::to_string(type) +
                         ": the launcher window ignores it (types: 1 address button, "
                         "2 minimise, 3 close, 4 html area)");
    }
  }
  // With no server there is nothing to update, so only an empty key together with a set server is
  // warned about.
  if (s.updatePublicKey.empty() && !s.server.empty()) {
    warnings.push_back(std::string(update::kNoUpdateKeyText) + ": the launcher refuses every " +
                       "update from " + s.server + " (launcher-keygen makes the key)");
  }
  const size_t pics = s.pics.size();

  for (size_t k = 0; k < s.edgeImages.size(); ++k) {
    int32_t p = s.edgeImages[k];
    if (p < 1 || static_cast<size_t>(p) > pics) {
      warnings.push_back("edgeImage" + std::to_string(k + 1) + "=" + std::to_string(p) +
                         " is not a picture number 1.." + std::to_string(pics) +
                         ": the game window's frame piece is undefined");
    }
  }
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    int32_t p = s.buttons[i].image;
    if (p < 1 || static_cast<size_t>(p) > pics) {
      warnings.push_back(Section("gamebutton", i) + " image=" + std::to_string(p) +
                         " is not a picture number 1.." + std::to_string(pics) +
                         ": the game window skips this button");
    }
  }

  // Pieces cut out of the sprite sheet must lie inside it.
  std::optional<std::pair<uint32_t, uint32_t>> sheet;
  if (auto style = config.ReadEntry(config::kStyleImageEntry)) sheet = PngSize(*style);
  if (sheet) {
    // height_factor is how many pieces are stacked downwards, interval pixels apart. A button with
    // y 10, height 20 and interval 2 needs 20*3 + 2*2 = 64 rows for its three states, so the sheet
    // must be at least 74 high. Numbers outside 1..pics are skipped here because they were warned
    // about above; the 64-bit sums keep large values from overflowing.
    auto check = [&](int32_t number, int64_t height_factor, const std::string& use) {
      if (number < 1 || static_cast<size_t>(number) > pics) return;
      const PicRecord& r = s.pics[static_cast<size_t>(number) - 1];
      int64_t h = int64_t{r.height} * height_factor + int64_t{r.interval} * (height_factor - 1);
      if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 ||
          int64_t{r.x} + r.width > sheet->first || int64_t{r.y} + h > sheet->second) {
        warnings.push_back(
            "gamePic" + std::to_string(number) + " (" + use + ") at " + std::to_string(r.x) + "," +
            std::to_string(r.y) + " size " + std::to_string(r.width) + "x" + std::to_string(h) +
            " does not lie inside config/style.png (" + std::to_string(sheet->first) + "x" +
            std::to_string(sheet->second) + ")");
      }
    };
    // A picture used as several frame pieces is checked, and warned about, once. Buttons sharing a
    // picture are each checked, since each names its own section.
    std::set<int32_t> checked;
    for (size_t k = 0; k < s.edgeImages.size(); ++k) {
      if (checked.insert(s.edgeImages[k]).second) {
        check(s.edgeImages[k], 1, "frame piece " + std::to_string(k + 1));
      }
    }
    // Picture 18 is the progress bar fill, as RefusePackage's message states; it is checked only
    // when that picture exists.
    if (pics >= 18) check(18, 1, "progress bar fill");
    for (size_t i = 0; i < s.buttons.size(); ++i) {
      // Three states stacked: normal, down, over, `interval` apart.
      check(s.buttons[i].image, 3, "images of " + Section("gamebutton", i));
    }
  }
  return warnings;
}

// Each step either fills result or returns through fail, which appends the message and returns
// result as it stands with ok still false. ok is set only after the rename, so OUTPUT is touched
// only once every check has passed and the written file has been read back.
PackResult Pack(const PackOptions& options) {
  PackResult result;
  auto fail = [&](std::string message) {
    result.errors.push_back(std::move(message));
    return result;
  };
  // The program, without any package it already carries.
  Bytes program;
  std::string error;
  if (!ReadWholeFile(options.launcher, &program, &error)) return fail(error);
  // image is a separate copy, so the full program can be released right away. Because the whole
  // program is in memory before anything is written, OUTPUT may name the launcher itself.
  auto image = StripPackage(program, &error);
  if (!image) return fail(options.launcher + ": " + error);
  program.clear();

  // The configuration archive.
  Bytes zip;
  std::error_code ec;
  // A folder is zipped here. Any other path must already be a zip that the archive reader opens,
  // and its entry names are kept as they are.
  if (fs::is_directory(options.config, ec)) {
    auto folder_zip = ZipConfigFolder(options.config, &error);
    if (!folder_zip) return fail(error);
    zip = std::move(*folder_zip);
  } else {
    if (!ReadWholeFile(options.config, &zip, &error)) return fail(error);
    config::MemoryZip probe;
    if (!probe.Open(zip.data(), zip.size())) {
      return fail(options.config + " is neither a folder nor a zip archive");
    }
  }

  // The settings, exactly as the launcher loads them.
  {
    // This LauncherConfig lives only for the checks; a fresh one reads the written file later. A
    // validation failure and refusals end the run in that order, while warnings are only kept.
    LauncherConfig config;
    Validation v = ValidatePackage(config, zip);
    if (!v.ok) {
      std::string message = "the launcher would refuse this configuration";
      for (const std::string& box : v.messages) message += "\n  message box: " + box;
      if (!v.explanation.empty()) message += "\n  " + v.explanation;
      return fail(message);
    }
    std::vector<std::string> refusals = RefusePackage(config);
    if (!refusals.empty()) {
      std::string message = "the launcher would refuse this configuration";
      for (const std::string& r : refusals) message += "\n  " + r;
      return fail(message);
    }
    result.warnings = CheckPackage(config);
  }

  // The movie player's files beside the configuration.
  if (options.with_player) {
    // The player files are added after the checks, so the checks see only the configuration
    // entries; the player's note, if any, becomes a warning.
    std::optional<PlayerToPack> player =
        FindPlayerToPack(options.player_dir, options.all_player_builds, &error);
    if (!player) return fail(error);
    auto with_player = AddPlayerEntries(zip, *player, &error);
    if (!with_player) return fail(error);
    zip = std::move(*with_player);
    if (!player->note.empty()) result.warnings.push_back(player->note);
    result.player_dir = player->dir;
    result.player_files = player->files.size();
    result.player_bytes = player->bytes;
  }
  {
    config::MemoryZip packed;
    if (packed.Open(zip.data(), zip.size())) result.entry_count = packed.EntryNames().size();
  }

  // Write PROGRAM + zip to a temporary file beside OUTPUT.
  fs::path output(options.output);
  // The temporary file goes in OUTPUT's own folder so that the final rename stays on one file
  // system and replaces OUTPUT in one step. mkstemp fills in the six X characters of the
  // dot-prefixed name.
  fs::path dir = output.has_parent_path() ? output.parent_path() : fs::path(".");
  if (!fs::is_directory(dir, ec)) return fail("no such folder: " + dir.string());
  std::string temp = (dir / ("." + output.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(temp.data());
  if (fd < 0) return fail("cannot create a file in " + dir.string() + ": " + ErrnoText(errno));
  // Writes until every byte is out and retries after EINTR. A write of 0 bytes counts as a failure
  // instead of looping forever.
  auto write_all = [fd](const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  // The chain stops at the first failing step, so errno still holds that step's error when it is
  // saved. close always runs, and its error replaces the saved one only when everything before it
  // succeeded.
  bool written = write_all(*image) && write_all(zip) && fchmod(fd, 0755) == 0 && fsync(fd) == 0;
  int write_errno = errno;
  if (close(fd) != 0 && written) {
    written = false;
    write_errno = errno;
  }
  if (!written) {
    unlink(temp.c_str());
    return fail("cannot write " + temp + ": " + ErrnoText(write_errno));
  }

  // The written file must give the launcher back exactly this package.
  {
    // Reopens the temporary file the way the launcher opens itself. The package must start right
    // after the program image and be exactly as long as the zip; otherwise the file is deleted.
    std::vector<std::string> boxes;
    LauncherConfig check;
    config::Result loaded = check.OpenPackage(temp);
    if (loaded) loaded = check.LoadSettingsEntry();
    if (loaded) loaded = check.LoadConfig();
    NoteBox(loaded, &boxes);
    const bool ok =
        loaded && check.PackageOffset() == image->size() && check.PackageLength() == zip.size();
    if (!ok) {
      unlink(temp.c_str());
      std::string message = "internal error: the written launcher does not find its package";
      for (const std::string& box : boxes) message += "\n  message box: " + box;
      return fail(message);
    }
  }
  // OUTPUT is replaced only here, after the read-back check. On failure the temporary file is
  // removed so that nothing stays beside OUTPUT.
  if (rename(temp.c_str(), options.output.c_str()) != 0) {
    int e = errno;
    unlink(temp.c_str());
    return fail("cannot rename " + temp + " to " + options.output + ": " + ErrnoText(e));
  }
  result.ok = true;
  result.package_offset = image->size();
  result.package_size = zip.size();
  return result;
}

// Loads settings from one of four inputs and then runs RunLoadConfig. A folder has its cg.txt read
// as text; an ELF or PE file is opened as a packed launcher, exactly as at start-up; a zip is
// opened as an archive; any other file is read as settings text. Failures become error lines: one
// per captured box, then the explanation, and a general line when there is neither.
DumpResult Dump(const std::string& file) {
  DumpResult result;
  Validation v;
  LauncherConfig config;
  Bytes bytes;  // outlives `config`'s archive
  std::string error;
  std::error_code ec;
  bool loaded = false;
  {
    config::Result read = config::Error::kNone;
    if (fs::is_directory(file, ec)) {
      std::string settings = (fs::path(file) / "cg.txt").string();
      if (!fs::exists(settings, ec)) {
        read = config::Error::kSettingsMissing;
        v.explanation = "the folder has no cg.txt";
      } else if (!ReadWholeFile(settings, &bytes, &error)) {
        v.explanation = error;
      } else {
        read = config.LoadSettingsText(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        loaded = static_cast<bool>(read);
      }
    } else if (!ReadWholeFile(file, &bytes, &error)) {
      v.explanation = error;
    } else if (config::DetectImageFormat(bytes.data(), bytes.size()) !=
               config::ImageFormat::kUnknown) {
      // A packed launcher: exactly the start-up path.
      bytes.clear();
      read = config.OpenPackage(file);
      if (read) read = config.LoadSettingsEntry();
      loaded = static_cast<bool>(read);
      if (!loaded && config.IsPackageOpen() && !config.HasEntry(LauncherConfig::kSettingsEntry)) {
        v.explanation = ExplainMissingSettings(config);
      }
    } else if (config::MemoryZip probe; probe.Open(bytes.data(), bytes.size())) {
      read = config.OpenArchive(bytes.data(), bytes.size());
      if (read) read = config.LoadSettingsEntry();
      loaded = static_cast<bool>(read);
      if (!loaded && !config.HasEntry(LauncherConfig::kSettingsEntry)) {
        v.explanation = ExplainMissingSettings(config);
      }
    } else {
      read = config.LoadSettingsText(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      loaded = static_cast<bool>(read);
    }
    NoteBox(read, &v.messages);
    if (loaded) RunLoadConfig(config, &v);
  }
  if (!v.ok) {
    for (const std::string& box : v.messages) {
      result.errors.push_back("the launcher would stop with the message box \"" + box + "\"");
    }
    if (!v.explanation.empty()) result.errors.push_back(v.explanation);
    if (result.errors.empty()) result.errors.push_back("the launcher would stop at start-up");
    return result;
  }
  result.ok = true;
  result.lines = config::DumpSettings(config.settings());
  return result;
}

// Options take "--name=value" or "--name value"; each may appear once and needs a non-empty value,
// while --no-player and --player-all-builds are bare flags. Parsing errors return 2 at once. After
// parsing, --help wins, --settings-reference and --dump must stand alone, and packing needs
// --launcher, --config and --output.
int RunLauncherPack(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::map<std::string, std::string> values;
  bool help = false;
  bool reference = false;
  auto usage_error = [&](const std::string& message) {
    err << "launcher-pack: " << message << "\n"
        << "Try 'launcher-pack --help'.\n";
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--settings-reference") {
      reference = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    // The split happens only for arguments starting with "--". So "--no-player=1" gets the name
    // "--no-player" but fails the bare-flag test on its whole text, and is refused as unknown.
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (arg == "--no-player" || arg == "--player-all-builds") {
      if (values.count(arg)) return usage_error(arg + " given twice");
      values[arg] = "1";
      continue;
    }
    if (name != "--launcher" && name != "--config" && name != "--output" && name != "--dump" &&
        name != "--player") {
      return usage_error("unknown argument '" + arg + "'");
    }
    if (!has_value) {
      if (i + 1 >= argc) return usage_error(name + " needs a value");
      value = argv[++i];
    }
    if (value.empty()) return usage_error(name + " needs a non-empty value");
    if (values.count(name)) return usage_error(name + " given twice");
    values[name] = value;
  }
  // Help is handled after the loop, so it also wins over missing or conflicting options, but not
  // over an unknown argument, which has already returned.
  if (help) {
    out << kUsage;
    return 0;
  }
  if (reference) {
    if (!values.empty()) return usage_error("--settings-reference takes no other option");
    out << config::SettingsReference();
    return 0;
  }
  if (values.empty()) {
    err << kUsage;
    return 2;
  }
  if (values.count("--dump")) {
    if (values.size() != 1) return usage_error("--dump takes no other option");
    DumpResult dump = Dump(values["--dump"]);
    if (!dump.ok) {
      err << "launcher-pack: " << values["--dump"]
          << ": the launcher would refuse these settings\n";
      for (const std::string& e : dump.errors) err << "  " << e << "\n";
      return 1;
    }
    for (const std::string& line : dump.lines) out << line << "\n";
    return 0;
  }
  for (const char* needed : {"--launcher", "--config", "--output"}) {
    if (!values.count(needed)) return usage_error(std::string("missing ") + needed);
  }
  if (values.count("--no-player") && values.count("--player")) {
    return usage_error("--no-player and --player exclude each other");
  }
  PackOptions options{values["--launcher"], values["--config"], values["--output"]};
  options.with_player = values.count("--no-player") == 0;
  options.player_dir = values.count("--player") ? values["--player"] : std::string();
  options.all_player_builds = values.count("--player-all-builds") > 0;
  PackResult result = Pack(options);
  for (const std::string& w : result.warnings) err << "launcher-pack: warning: " << w << "\n";
  if (!result.ok) {
    for (const std::string& e : result.errors) err << "launcher-pack: error: " << e << "\n";
    err << "launcher-pack: nothing written\n";
    return 1;
  }
  // One summary line, such as "launcher-pack: wrote out (900000 bytes of program + 50000 bytes of
  // configuration, 12 entries, no movie player)".
  out << "launcher-pack: wrote " << values["--output"] << " (" << result.package_offset
      << " bytes of program + " << result.package_size << " bytes of configuration, "
      << result.entry_count << " entries";
  if (result.player_dir.empty()) {
    out << ", no movie player";
  } else {
    out << ", movie player from " << result.player_dir << ": " << result.player_files << " files, "
        << result.player_bytes << " bytes before compression";
  }
  if (!result.warnings.empty()) out << ", " << result.warnings.size() << " warning(s)";
  out << ")\n";
  return 0;
}

}  // namespace launcher_pack
