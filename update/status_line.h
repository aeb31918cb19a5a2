#pragma once
// The update dialog's status line: the address a failure names is shortened
// in its middle so that the line fits the dialog, and the pauses between
// retries of a failed request.
//
// Stateless; any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace update {

// Width in pixels of one line of text, as the dialog draws it.
using TextMeasure = std::function<int(std::string_view)>;

// `address` as it fits between `prefix` and `suffix` in `max_width`: whole
// when the line fits, otherwise its start and its end (the end gets the
// smaller half) joined by "…", as many characters as fit. UTF-8 characters
// are never cut. Just "…" when not even one character of it fits; empty
// when it is empty.
std::string FitAddress(std::string_view prefix, std::string_view address, std::string_view suffix,
                       int max_width, const TextMeasure& measure);

// The pause before a failed request is sent again, after `failures` failures
// in a row (1 for the first): 2 s, doubling each time, at most 60 s.
inline constexpr uint32_t kFirstRetryPauseMs = 2000;
inline constexpr uint32_t kMaxRetryPauseMs = 60000;
uint32_t RetryPauseMs(int failures);

// The status line's note while a retry waits (" — retrying in 4 s") and
// while it is under way (" — retrying").
std::string RetryNote(uint32_t remaining_ms);
std::string RetryUnderWayNote();

}  // namespace update
