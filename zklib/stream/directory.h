#pragma once
// Directory helpers shared by start-up and the HTTP client's file writer.

#include <string_view>

namespace zklib::stream {

// Creates every missing directory along `path`. Separators are "/" and "\\";
// leading separators and runs of them are skipped (an absolute path stays
// absolute). A path longer than 4095 bytes fails. An existing
// non-directory along the way fails; a look-up error other than "not found"
// is treated as a directory. Thread: any.
bool CreateDirectoryPath(std::string_view path);

}  // namespace zklib::stream
