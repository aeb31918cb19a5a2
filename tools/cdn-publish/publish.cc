/*
 * Publishes a game folder in three steps. It validates the movie and output names, then lists
 * every regular file in the folder except its own outputs and names that are not UTF-8. It builds
 * the dictionary in memory with one check value per file from the fileserver library. It then
 * writes the dictionary, the zip archive holding it and the key file, in that order, each replaced
 * atomically. RunCdnPublish turns the command line into PublishOptions, calls Publish and maps the
 * outcome to exit status 0, 1 or 2.
 */
#include "tools/cdn-publish/publish.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <system_error>

#include "fileserver/file_write.h"
#include "fileserver/hash_dictionary.h"
#include "zklib/string/strings.h"

namespace cdn_publish {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kUsage =
    "usage: cdn-publish FOLDER [--swf NAME] [--dict NAME] [--zip NAME] [--key NAME]"
    " [--suffix LIST]\n"
    "\n"
    "Writes into FOLDER the hash dictionary of every file in it, the zip archive\n"
    "holding that dictionary, and the key file \"<movie check value> <dictionary\n"
    "check value>\", each replaced atomically.\n"
    "\n"
    "  --swf NAME     game frame movie, relative to FOLDER (default GameFrame.swf)\n"
    "  --dict NAME    dictionary file to write (default hashdict.txt)\n"
    "  --zip NAME     dictionary archive to write (default hashdict.zip)\n"
    "  --key NAME     key file to write (default hashkey.txt)\n"
    "  --suffix LIST  extensions checked by CRC-32 (default cbp,swf,zip,txt,dat);\n"
    "                 must equal the launcher's \"suffix\" setting\n";

// A name inside the folder: relative, "/" separated, no empty, "." or ".."
// component, so outputs cannot land outside the folder.
bool IsCleanRelativeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) {
    return false;
  }
  size_t start = 0;
  // Runs while start is at most size, so a trailing "/" yields a final empty part and is rejected,
  // as is "a//b"; "sub/x.txt" passes with parts "sub" and "x.txt".
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string Join(const std::string& folder, const std::string& name) {
  // Avoids a doubled separator: "out/" plus "a" gives "out/a", as does "out".
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// One of our own outputs, or a temporary left by an interrupted run.
bool IsOwnOutput(const std::string& name, const PublishOptions& options) {
  for (const std::string* own : {&options.dictionary, &options.archive, &options.key}) {
    if (name == *own) return true;
    // Matches the temporaries WriteArchive creates, such as "hashdict.zip.tmp.123.0", so a file
    // left by an interrupted run does not enter the dictionary.
    if (name.starts_with(*own + ".tmp.")) return true;
  }
  return false;
}

struct FileRecord {
  std::string name;
  int32_t value = 0;
};

// Every regular file under the folder (symbolic links to files included,
// linked directories not entered), sorted by name.
bool ListFiles(const PublishOptions& options, std::vector<std::string>& names,
               PublishResult& result, std::string& error) {
  std::error_code ec;
  const fs::path base(options.folder);
  // The default options do not enter directories reached through symbolic links.
  fs::recursive_directory_iterator it(base, ec);
  if (ec) {
    error = "cannot read folder " + options.folder + ": " + ec.message();
    return false;
  }
  const std::string& prefix = base.native();
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A failed increment ends the loop; the check after it reports the error.
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    // is_regular_file follows symbolic links, so links to files count; an entry whose type cannot
    // be read is passed over.
    if (!entry.is_regular_file(type_ec)) continue;
    // Cuts the folder prefix and then any leading separators, giving a name relative to the
    // folder.
    std::string name = entry.path().native().substr(prefix.size());
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    if (IsOwnOutput(name, options)) continue;
    std::u16string unused;
    // The conversion serves only as a check; names that are not UTF-8 are left out and reported
    // instead of failing the run.
    if (!zklib::string::Utf8ToUtf16(name, unused)) {
      result.skipped.push_back(name + ": name is not UTF-8");
      continue;
    }
    // A too long name fails the whole run rather than being skipped.
    if (name.size() > fileserver::kMaxDictionaryName) {
      error = "name longer than 255 bytes: " + name;
      return false;
    }
    names.push_back(std::move(name));
  }
  if (ec) {
    error = "cannot read folder " + options.folder + ": " + ec.message();
    return false;
  }
  // Sorting fixes the dictionary's record order and lets Publish look up the movie with
  // binary_search.
  std::sort(names.begin(), names.end());
  return true;
}

// Writes the archive to a temporary file and renames it into place.
bool WriteArchive(const std::string& path, const std::string& entry_name,
                  const std::string& content, std::string& error) {
  std::string temp;
  int fd = -1;
  // O_EXCL refuses an existing name; up to 16 suffixes are tried, and any error other than EEXIST
  // stops at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot create " + path;
    return false;
  }
  ::close(fd);

  bool ok = false;
  // The descriptor served only to claim the name; the zip library reopens the file by path and
  // creates it afresh.
  if (zipFile zip = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE)) {
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If local time cannot be had, the entry's date stays zeroed.
    if (localtime_r(&now, &local)) {
      info.tmz_date.tm_sec = local.tm_sec;
      info.tmz_date.tm_min = local.tm_min;
      info.tmz_date.tm_hour = local.tm_hour;
      info.tmz_date.tm_mday = local.tm_mday;
      info.tmz_date.tm_mon = local.tm_mon;
      // struct tm counts years from 1900; the full year is handed on.
      info.tmz_date.tm_year = local.tm_year + 1900;
    }
    ok = zipOpenNewFileInZip64(zip, entry_name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                               Z_DEFLATED, Z_BEST_COMPRESSION, /*zip64=*/0) == ZIP_OK;
    // zipWriteInFileInZip takes 32-bit lengths.
    for (size_t done = 0; ok && done < content.size();) {
      // A 3 GiB dictionary would go in chunks of 1 GiB, 1 GiB and 1 GiB.
      const auto n = static_cast<unsigned>(std::min<size_t>(content.size() - done, 1u << 30));
      ok = zipWriteInFileInZip(zip, content.data() + done, n) == ZIP_OK;
      done += n;
    }
    // Both closes run even after a failed write, so the library releases the file; "&& ok" keeps
    // an earlier failure.
    ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  }
  if (ok) {
    // The zip handle is closed by now, so the file is reopened just to flush it to disk before the
    // rename.
    const int sync_fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    ok = sync_fd >= 0 && ::fsync(sync_fd) == 0;
    if (sync_fd >= 0) ::close(sync_fd);
  }
  // rename replaces the old archive in one step, so readers see either the old or the new one.
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  // Every failure, including one in zipOpen64, removes the temporary.
  if (!ok) {
    ::unlink(temp.c_str());
    error = "cannot write " + path;
  }
  return ok;
}

bool TakeValue(int argc, const char* const* argv, int& i, std::string_view arg,
               std::string_view option, std::string& value, bool& matched, std::string& error) {
  // Returns false only when the option is last with no value; matched tells the caller the
  // argument was consumed, in "--swf NAME" or "--swf=NAME" form.
  matched = false;
  if (arg == option) {
    if (i + 1 >= argc) {
      error = std::string(option) + " needs a value";
      return false;
    }
    // Takes the next argument as the value and steps i past it.
    value = argv[++i];
    matched = true;
  } else if (arg.starts_with(std::string(option) + "=")) {
    value = std::string(arg.substr(option.size() + 1));
    matched = true;
  }
  return true;
}

}  // namespace

bool Publish(const PublishOptions& options, PublishResult& result, std::string& error) {
  // Cleared first so a failed run reports no files or skipped names from earlier calls.
  result = PublishResult{};
  const std::pair<const char*, const std::string*> names[] = {
      {"--swf", &options.swf},
      {"--dict", &options.dictionary},
      {"--zip", &options.archive},
      {"--key", &options.key},
  };
  for (const auto& [option, name] : names) {
    if (!IsCleanRelativeName(*name)) {
      error = std::string(option) + " must be a relative name inside the folder: " + *name;
      return false;
    }
  }
  // Pairwise check: the movie may not share a name with an output, nor two outputs with each
  // other.
  for (size_t a = 0; a < std::size(names); ++a) {
    for (size_t b = a + 1; b < std::size(names); ++b) {
      if (*names[a].second == *names[b].second) {
        error = std::string(names[a].first) + " and " + names[b].first + " name the same file";
        return false;
      }
    }
  }
  std::error_code ec;
  if (!fs::is_directory(options.folder, ec)) {
    error = "not a folder: " + options.folder;
    return false;
  }

  std::vector<std::string> files;
  if (!ListFiles(options, files, result, error)) return false;
  // files is sorted by ListFiles, as binary_search needs.
  if (!std::binary_search(files.begin(), files.end(), options.swf)) {
    error = "game frame movie " + options.swf + " not found in " + options.folder;
    return false;
  }

  const std::optional<std::string> suffix(options.suffix);
  std::string dictionary;
  for (const std::string& name : files) {
    // The kind chosen from the name and suffix list decides how the check value is computed.
    const fileserver::CheckKind kind = fileserver::ClassifyPath(name, suffix);
    const std::optional<int32_t> value =
        fileserver::ComputeFileCheckValueStrict(Join(options.folder, name), kind, false);
    if (!value) {
      error = "cannot read " + Join(options.folder, name);
      return false;
    }
    fileserver::HashDictionary::AppendRecord(dictionary, name, *value);
    // The movie is among the files, so this sets result.key.movie once.
    if (name == options.swf) result.key.movie = *value;
  }
  result.files = files.size();
  // Computed over the bytes about to be written, classified by the dictionary's own name.
  result.key.dictionary = fileserver::CheckValueOfBuffer(
      fileserver::ClassifyPath(options.dictionary, suffix), dictionary.data(), dictionary.size());

  // The key file goes last: it announces the other two.
  const std::string dictionary_path = Join(options.folder, options.dictionary);
  if (!fileserver::WriteFileAtomically(dictionary_path, dictionary.data(), dictionary.size())) {
    error = "cannot write " + dictionary_path;
    return false;
  }
  // The launcher looks the entry up by its own dictionary name setting.
  if (!WriteArchive(Join(options.folder, options.archive), options.dictionary, dictionary, error)) {
    return false;
  }
  const std::string key = fileserver::FormatKeyFile(result.key);
  const std::string key_path = Join(options.folder, options.key);
  if (!fileserver::WriteFileAtomically(key_path, key.data(), key.size())) {
    error = "cannot write " + key_path;
    return false;
  }
  return true;
}

int RunCdnPublish(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  PublishOptions options;
  bool have_folder = false;
  std::string error;
  // Stops at the first error; a -h or --help seen before it prints the usage and exits 0.
  for (int i = 1; i < argc && error.empty(); ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      out << kUsage;
      return 0;
    }
    bool matched = false;
    const std::pair<std::string_view, std::string*> value_options[] = {
        {"--swf", &options.swf}, {"--dict", &options.dictionary}, {"--zip", &options.archive},
        {"--key", &options.key}, {"--suffix", &options.suffix},
    };
    for (const auto& [option, value] : value_options) {
      // Stops at the option that matched or at the first error.
      if (!TakeValue(argc, argv, i, arg, option, *value, matched, error) || matched) break;
    }
    if (matched || !error.empty()) continue;
    // A lone "-" is taken as the folder, not as an option.
    if (arg.starts_with("-") && arg.size() > 1) {
      error = "unknown option " + std::string(arg);
    } else if (have_folder) {
      error = "more than one FOLDER given";
    } else {
      options.folder = std::string(arg);
      have_folder = true;
    }
  }
  if (error.empty() && !have_folder) error = "no FOLDER given";
  if (!error.empty()) {
    // Usage errors print the message and the usage, with status 2.
    err << "cdn-publish: " << error << "\n" << kUsage;
    return 2;
  }

  PublishResult result;
  if (!Publish(options, result, error)) {
    err << "cdn-publish: " << error << "\n";
    // A failed publish gives status 1 with no usage text.
    return 1;
  }
  // Skipped names are reported only once the publish has succeeded.
  for (const std::string& skipped : result.skipped) {
    err << "cdn-publish: skipped " << skipped << "\n";
  }
  out << "cdn-publish: " << result.files << " files in " << options.dictionary << ", key "
      << fileserver::FormatKeyFile(result.key);
  return 0;
}

}  // namespace cdn_publish
