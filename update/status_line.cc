#include "update/status_line.h"

#include <vector>

namespace update {

namespace {

constexpr char kEllipsis[] = "…";

// Byte offsets where the UTF-8 characters of `text` begin, then its size.
std::vector<size_t> CharacterStarts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string FitAddress(std::string_view prefix, std::string_view address, std::string_view suffix,
                       int max_width, const TextMeasure& measure) {
  const auto line = [&](std::string_view middle) {
    std::string text(prefix);
    text += middle;
    text += suffix;
    return measure(text);
  };
  if (address.empty() || line(address) <= max_width) return std::string(address);

  const std::vector<size_t> starts = CharacterStarts(address);
  const size_t count = starts.size() - 1;
  // `kept` characters of the address: the first ceil(kept / 2) and the last
  // floor(kept / 2), around the ellipsis.
  const auto shortened = [&](size_t kept) {
    const size_t head = (kept + 1) / 2, tail = kept / 2;
    std::string text(address.substr(0, starts[head]));
    text += kEllipsis;
    text += address.substr(starts[count - tail]);
    return text;
  };
  // The widest that fits; widths grow with the characters kept.
  size_t low = 0, high = count - 1;
  if (line(shortened(low)) > max_width) return kEllipsis;
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (line(shortened(mid)) <= max_width)
      low = mid;
    else
      high = mid - 1;
  }
  return shortened(low);
}

uint32_t RetryPauseMs(int failures) {
  uint32_t pause = kFirstRetryPauseMs;
  for (int i = 1; i < failures && pause < kMaxRetryPauseMs; ++i) pause *= 2;
  return pause < kMaxRetryPauseMs ? pause : kMaxRetryPauseMs;
}

std::string RetryNote(uint32_t remaining_ms) {
  const uint32_t seconds = (remaining_ms + 999) / 1000;
  return " — retrying in " + std::to_string(seconds) + " s";
}

std::string RetryUnderWayNote() {
  return " — retrying";
}

}  // namespace update
