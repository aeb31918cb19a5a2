#include "zklib/stream/directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace zklib::stream {

bool CreateDirectoryPath(std::string_view path) {
  constexpr size_t kMaxPath = 4095;
  std::string built;
  built.reserve(kMaxPath);
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) built.push_back('/');

  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
    if (i >= path.size()) break;
    size_t end = i;
    while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
    if (built.size() + (end - i) + 1 > kMaxPath) return false;
    built.append(path.substr(i, end - i));
    i = end;

    struct stat info {};
    if (::stat(built.c_str(), &info) != 0) {
      if (errno == ENOENT) {
        if (::mkdir(built.c_str(), 0755) != 0 && errno != EEXIST) return false;
      }
      // Other look-up errors: go on as if it were a directory.
    } else if (!S_ISDIR(info.st_mode)) {
      return false;
    }
    built += '/';
  }
  return true;
}

}  // namespace zklib::stream
