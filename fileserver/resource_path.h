#pragma once
// Rules for the names and addresses that game connections send, so that a
// request can neither reach files outside the resource cache nor make the
// server fetch from anything but a web address.
//
// Everything here is stateless and may be called from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace fileserver {

// A requested resource name may be used under the cache directory only when
// it is relative ("a/b.swf"): not empty, not starting with "/", without a
// ".." component, a backslash or a NUL byte.
bool IsSafeResourceName(std::string_view name);

// `directory` (ending with "/") followed by `name`, or nullopt when the name
// is unsafe or the joined path would lie outside the directory.
std::optional<std::string> JoinResourcePath(std::string_view directory, std::string_view name);

// True when `directory` is `root` itself or lies below it, compared by path
// components after removing "." components and repeated separators. A
// directory with a ".." component, an empty one or an empty root never
// counts as inside.
bool IsDirectoryInside(std::string_view directory, std::string_view root);

// True for "http://host..." and "https://host..." (scheme in any case) with
// no control characters or spaces.
bool IsWebAddress(std::string_view address);

}  // namespace fileserver
