#pragma once
// Writing whole files so that readers never see a partial one.

#include <cstddef>
#include <string>

namespace fileserver {

// Writes `size` bytes of `data` to a new temporary file next to `path`,
// flushes it to disk and renames it over `path` (creating or replacing it;
// permissions 0666 less the umask). Creates no directories. False, with
// `path` untouched and no temporary left behind, when any step fails.
// Thread: any (temporary names are unique per call).
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);

}  // namespace fileserver
