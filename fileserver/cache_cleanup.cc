/*
 * Finds and deletes temporaries that interrupted writers left in the resource cache.
 * IsLeftoverTempName accepts either the HTTP cache writer's name form or the atomic-write form
 * parsed here, and reports the writer's process id. RemoveLeftoverTempFiles walks the tree,
 * applies the atomic-write form only at the top level, and deletes a match unless it is recent and
 * its writer still runs.
 */
#include "fileserver/cache_cleanup.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "http/cache_file_writer.h"
#include "zklib/os/file.h"
#include "zklib/os/fs_path.h"

namespace fileserver {
namespace {

namespace fs = std::filesystem;

// The cap of 18 digits keeps the process id parsed later within the range of a 64-bit long.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "NAME.tmp.PID.SEQ" of WriteFileAtomically.
bool IsAtomicWriteTempName(std::string_view name, long* pid) {
  // The name is parsed from the right. For "dict.txt.tmp.4321.7" the sequence is "7", the pid is
  // "4321" and the stem "dict.txt.tmp" ends with ".tmp". A stem of just ".tmp", with no NAME, is
  // rejected.
  const size_t last = name.rfind('.');
  if (last == std::string_view::npos || !AllDigits(name.substr(last + 1))) return false;
  const std::string_view head = name.substr(0, last);
  const size_t before = head.rfind('.');
  if (before == std::string_view::npos || !AllDigits(head.substr(before + 1))) return false;
  const std::string_view stem = head.substr(0, before);
  constexpr std::string_view kMarker = ".tmp";
  if (stem.size() <= kMarker.size() || !stem.ends_with(kMarker)) return false;
  if (pid) *pid = std::stol(std::string(head.substr(before + 1)));
  return true;
}

}  // namespace

bool IsLeftoverTempName(const std::string& file_name, long* pid) {
  return http_detail::IsCacheTempName(file_name, pid) || IsAtomicWriteTempName(file_name, pid);
}

int RemoveLeftoverTempFiles(const std::string& directory) {
  std::error_code error;
  fs::recursive_directory_iterator it(zklib::os::PathFromUtf8(directory),
                                      fs::directory_options::skip_permission_denied, error);
  // A directory that cannot be opened gives 0 removed.
  if (error) return 0;
  const long self = zklib::os::ProcessId();
  const auto now = fs::file_time_type::clock::now();
  int removed = 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    // An error while iterating stops the walk, and the count so far is returned.
    if (error) break;
    const fs::directory_entry& entry = *it;
    long pid = 0;
    if (!entry.is_regular_file(error)) continue;
    // WriteFileAtomically writes only into the cache directory itself; a
    // resource deeper down could, in principle, be named like one of its
    // temporaries.
    const std::string name = zklib::os::Utf8FromPath(entry.path().filename());
    const bool temp =
        it.depth() == 0 ? IsLeftoverTempName(name, &pid) : http_detail::IsCacheTempName(name, &pid);
    if (!temp) continue;
    const auto written = entry.last_write_time(error);
    // A file whose write time cannot be read is kept.
    if (error) continue;
    const bool old = now - written >= kStaleTempAge;
    // This process's own are in flight unless old (an earlier process that
    // had the same id).
    if (!old && (pid == self || zklib::os::ProcessExists(pid))) continue;
    // A removal that fails is not counted, and the walk goes on.
    if (fs::remove(entry.path(), error)) ++removed;
  }
  return removed;
}

}  // namespace fileserver
