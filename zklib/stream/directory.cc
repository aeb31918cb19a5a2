/*
 * Walks a path one component at a time, creating each missing directory before it moves on to the
 * next.
 */
#include "zklib/stream/directory.h"

#include <cerrno>
#include <string>

#include "zklib/os/file.h"

namespace zklib::stream {

bool CreateDirectoryPath(std::string_view path) {
  constexpr size_t kMaxPath = 4095;
  std::string built;
  built.reserve(kMaxPath);
  // A leading separator becomes "/", so "\\a\\b" is built as "/a", then "/a/b".
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) built.push_back('/');

  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
    if (i >= path.size()) break;
    size_t end = i;
    while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
    // The +1 counts the separator appended after the component.
    if (built.size() + (end - i) + 1 > kMaxPath) return false;
    built.append(path.substr(i, end - i));
    i = end;

    const os::PathKind kind = os::GetPathKind(built);
    if (kind == os::PathKind::kMissing) {
      // EEXIST means the directory appeared between the look-up and the create, which counts as
      // success.
      if (!os::MakeDirectory(built) && errno != EEXIST) return false;
    } else if (kind != os::PathKind::kDirectory) {
      return false;
    }
    built += '/';
  }
  return true;
}

}  // namespace zklib::stream
