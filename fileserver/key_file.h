#pragma once
// The key file published next to the game on the content-delivery server:
// "<check value of the game frame movie> <check value of the dictionary file>"
// in decimal, e.g. "3735928559 -1046527904\n".
//
// Reading: the first number runs up to the first blank (space or tab); after
// the blanks the second number is a run of decimal digits; whatever follows
// it is ignored. Each number may carry a sign and is read as a 64-bit
// decimal whose low 32 bits are kept, so values written unsigned above
// 2147483647 equal the signed check values. A number is read as far as its
// digits go ("12ab" reads 12), but each must have at least one digit.
//
// Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fileserver {

struct KeyFileValues {
  int32_t movie = 0;       // check value of the game frame movie
  int32_t dictionary = 0;  // check value of the dictionary file
};

// nullopt when the text has no blank, nothing after the blanks, or a number
// without digits.
std::optional<KeyFileValues> ParseKeyFile(std::string_view text);

// The key file's text for `values`: both numbers unsigned, one space, a
// final line break; readable by every reader of the format, including those
// that take the second number as digits only.
std::string FormatKeyFile(const KeyFileValues& values);

}  // namespace fileserver
