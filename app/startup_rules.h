#pragma once
// Start-up decisions that depend only on their inputs: where the game address
// comes from and where the cache directory lies. Kept apart from the
// application object so they are tested as tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct GameAddressChoice {
  std::optional<std::string> address;  // set: go straight to the update dialog
  uint8_t autorun = 0;                 // 1 when started with "/autorun"
};

// `first_url` is the firstUrl setting; `args` the command line with the
// program name first.
//  - 2 bytes or more: firstUrl is the game address;
//  - exactly 1 byte: the first parameter that begins with neither "/" nor
//    "-" is the game address, when it is not empty;
//  - empty: "/autorun" (exactly, case-sensitive) as the first argument sets
//    the auto-start flag; no game address.
GameAddressChoice ChooseGameAddress(std::string_view first_url,
                                    const std::vector<std::string>& args);

// The cache directory, ending with "/": `spid` and "/" under the program's
// directory, or, when the program runs from the desktop, under the desktop's
// parent (the user's home): the cache must not clutter the desktop, and the
// file-system root that stands in for a drive root is not writable for users.
// Directories are compared ignoring ASCII case.
std::string ComputeCacheDirectory(std::string_view exe_dir, std::string_view desktop_dir,
                                  std::string_view spid);

// True when the two directories name the same place ignoring ASCII case and
// trailing separators.
bool SameDirectoryIgnoringCase(std::string_view a, std::string_view b);

}  // namespace app
