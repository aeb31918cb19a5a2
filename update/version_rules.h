#pragma once
// The rules of the launcher's self-update that need no network: update
// server addresses, version numbers, the download's file name and the
// update script.
//
// Stateless; any thread.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace update {

// "http://" (unless `host` already starts with "http://" or "https://",
// any letter case), host, ":", port, path. Empty when host is empty.
std::string MakeServerAddress(std::string_view host, int32_t port, std::string_view path);

struct Version {
  int32_t major = 0;
  int32_t minor = 0;
};

// The first two "."-separated fields (empty fields skipped), each read as
// its leading decimal number; a missing field is 0. A leading byte-order
// mark and white space are skipped. "1.02" is 1.2; "1.10" is newer than
// "1.9".
Version ParseVersion(std::string_view text);

// True when `published` is newer than `own`: a larger major, or the same
// major and a larger minor.
bool IsNewerVersion(const Version& published, const Version& own);

// The text after the last "/" or "\\" (all of it when there is none).
std::string_view FileNameOf(std::string_view path);

// `text` as one POSIX shell word: in single quotes, each "'" written as
// "'\''".
std::string ShellQuote(std::string_view text);

// The update script: waits until the launcher that wrote it (`launcher_pid`)
// has ended, so that only the new launcher runs afterwards; renames the
// verified download to the program's name in the cache directory, gives it
// the running program's permission bits, moves it over the program and
// starts it. The install steps are chained, so a failed step installs
// nothing (and never a stale file); the program is started either way.
// When the old launcher is still running after 30 s the script installs
// nothing, starts nothing and deletes the download. `launcher_pid` 0 or
// less: no wait.
//   download:        the verified download (full path)
//   cache_directory: ends with "/"
//   program_path:    the running program (full path)
//   program_mode:    its permission bits (e.g. 0755)
std::string UpdateScriptText(std::string_view download, std::string_view cache_directory,
                             std::string_view program_path, mode_t program_mode,
                             pid_t launcher_pid);

}  // namespace update
