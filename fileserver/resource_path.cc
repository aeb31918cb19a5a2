/*
 * Checks resource names, joins them below a cache directory, tests whether one path lies within
 * another and recognises http(s) addresses. Components splits on "/", drops empty and "." parts
 * and refuses ".."; the path checks compare these component lists, not raw strings, so "a//./b"
 * and "a/b" count as the same path.
 */
#include "fileserver/resource_path.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace fileserver {
namespace {

// Path components of `path` without empty and "." components; nullopt when
// one is "..".
std::optional<std::vector<std::string_view>> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Running while start <= size examines the part after the last "/": for "a/b" (size 3) the parts
  // are "a" (end 1), then "b" (end 3), after which start becomes 4 and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only text is folded to lower case, so the prefix must be given in lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsSafeResourceName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return Components(name).has_value();
}

std::optional<std::string> JoinResourcePath(std::string_view directory, std::string_view name) {
  if (directory.empty() || !IsSafeResourceName(name)) return std::nullopt;
  std::string path(directory);
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  // Belt and braces: the name rules already keep the path below the
  // directory, and this holds even if they are loosened one day.
  if (!IsDirectoryInside(path, directory)) return std::nullopt;
  return path;
}

bool IsDirectoryInside(std::string_view directory, std::string_view root) {
  if (directory.empty() || root.empty()) return false;
  if ((directory.front() == '/') != (root.front() == '/')) return false;
  const auto dir_parts = Components(directory);
  const auto root_parts = Components(root);
  if (!dir_parts || !root_parts) return false;
  // Whole components are compared, so root "cache/a" covers "cache/a/b" but not "cache/ab".
  if (dir_parts->size() < root_parts->size()) return false;
  return std::equal(root_parts->begin(), root_parts->end(), dir_parts->begin());
}

bool IsWebAddress(std::string_view address) {
  std::string_view rest;
  if (StartsWithNoCase(address, "http://")) {
    rest = address.substr(7);
  } else if (StartsWithNoCase(address, "https://")) {
    rest = address.substr(8);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/') return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

}  // namespace fileserver
