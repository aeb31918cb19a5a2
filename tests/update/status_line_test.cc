#include "update/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace update {
namespace {

// One pixel per UTF-8 character: widths are character counts.
int Characters(std::string_view text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(StatusLine, AddressShortenedInItsMiddle) {
  struct Case {
    const char* prefix;
    const char* address;
    const char* suffix;
    int width;
    const char* fitted;
  } cases[] = {
      {"failed:", "http://a/b", "", 17, "http://a/b"},  // fits exactly
      {"failed:", "http://a/b", "", 16, "http…/a/b"},   // one character too many
      {"f:", "0123456789", " — 2 s", 14, "012…89"},     // the end gets the smaller half
      {"f:", "0123456789", "", 6, "01…9"},
      {"f:", "0123456789", "", 3, "…"},       // only the ellipsis fits
      {"f:", "0123456789", "", 1, "…"},       // not even that: still marked
      {"", "", "", 0, ""},                    // nothing to shorten
      {"x", "дорога/файл", "", 7, "дор…йл"},  // characters, not bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " in " + std::to_string(c.width));
    const std::string fitted = FitAddress(c.prefix, c.address, c.suffix, c.width, Characters);
    EXPECT_EQ(fitted, c.fitted);
    if (Characters(c.prefix) + 1 + Characters(c.suffix) <= c.width) {
      EXPECT_LE(Characters(std::string(c.prefix) + fitted + c.suffix), c.width);
    }
  }
}

TEST(StatusLine, RetryPausesDoubleUpToAMinute) {
  std::vector<uint32_t> pauses;
  for (int failures = 1; failures <= 8; ++failures) pauses.push_back(RetryPauseMs(failures));
  EXPECT_EQ(pauses, (std::vector<uint32_t>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  EXPECT_EQ(RetryPauseMs(1000), 60000u);
  EXPECT_EQ(RetryNote(4000), " — retrying in 4 s");
  EXPECT_EQ(RetryNote(1), " — retrying in 1 s");  // a part of a second counts as one
}

}  // namespace
}  // namespace update
