#pragma once
// Reading rules of the settings file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace config {

// The value's leading decimal number, the way the launcher reads integer
// keys: leading white space (space, \t, \n, \v, \f, \r) skipped, an optional
// "+" or "-", then decimal digits up to the first other character; no
// digits gives 0. A number outside the 32-bit signed range is clamped to
// INT32_MIN / INT32_MAX (what atoi does with the original platform's 32-bit
// long; there is no undefined behaviour for any input).
int32_t ParseLeadingInt(std::string_view text);

// Cuts `text` so that it fits a fixed text field of `width` bytes including
// the terminating zero: at most width - 1 bytes, and never inside a UTF-8
// sequence (a cut falls back to the start of the character it would split).
// width 0 gives an empty text.
std::string FitToField(std::string_view text, size_t width);

// Length of the longest prefix of `text` of at most `max_bytes` bytes that
// does not end inside a UTF-8 multi-byte character.
size_t Utf8PrefixLength(std::string_view text, size_t max_bytes);

}  // namespace config
