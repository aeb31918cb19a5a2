#include "config/text_rules.h"

#include <limits>

namespace config {

int32_t ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude, saturating just above the 32-bit range.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

size_t Utf8PrefixLength(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t cut = max_bytes;
  // text[cut] is the first byte left out; while it is a continuation byte
  // (10xxxxxx) the cut would split a character, so move back to its lead.
  // Stop after 3 steps: longer runs are not UTF-8, cut bytes as they are.
  for (int steps = 0; cut > 0 && steps < 4; ++steps) {
    unsigned char c = static_cast<unsigned char>(text[cut]);
    if ((c & 0xC0) != 0x80) break;
    --cut;
  }
  unsigned char c = static_cast<unsigned char>(text[cut]);
  if ((c & 0xC0) == 0x80) return max_bytes;  // not UTF-8 around here
  return cut;
}

std::string FitToField(std::string_view text, size_t width) {
  if (width == 0) return std::string();
  return std::string(text.substr(0, Utf8PrefixLength(text, width - 1)));
}

}  // namespace config
