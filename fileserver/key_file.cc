#include "fileserver/key_file.h"

namespace fileserver {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads an optionally signed decimal number from the start of `text` as far
// as its digits go, keeping the low 32 bits of the value (a wrapping 64-bit
// accumulation keeps them exact even past 64 bits). nullopt without digits.
std::optional<int32_t> LeadingNumber(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first_digit = i;
  uint64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
  if (i == first_digit) return std::nullopt;
  if (negative) value = ~value + 1;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

std::optional<KeyFileValues> ParseKeyFile(std::string_view text) {
  size_t blank = 0;
  while (blank < text.size() && !IsBlank(text[blank])) ++blank;
  if (blank == text.size()) return std::nullopt;
  size_t second = blank;
  while (second < text.size() && IsBlank(text[second])) ++second;
  if (second == text.size()) return std::nullopt;

  const std::optional<int32_t> movie = LeadingNumber(text.substr(0, blank));
  const std::optional<int32_t> dictionary = LeadingNumber(text.substr(second));
  if (!movie || !dictionary) return std::nullopt;
  return KeyFileValues{*movie, *dictionary};
}

std::string FormatKeyFile(const KeyFileValues& values) {
  return std::to_string(static_cast<uint32_t>(values.movie)) + " " +
         std::to_string(static_cast<uint32_t>(values.dictionary)) + "\n";
}

}  // namespace fileserver
