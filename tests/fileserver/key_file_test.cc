#include "fileserver/key_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace fileserver {
namespace {

TEST(KeyFileTest, Parse) {
  struct Case {
    std::string text;
    std::optional<std::pair<int32_t, int32_t>> values;
  };
  const Case cases[] = {
      {"123 456", std::pair(123, 456)},
      {"123   456\r\n", std::pair(123, 456)},
      {"123\t456", std::pair(123, 456)},
      // Unsigned values above 2147483647 are compared by their low 32 bits.
      {"4294967295 2147483648", std::pair(-1, INT32_MIN)},
      {"3735928559 3735928559", std::pair(-559038737, -559038737)},
      // Signed values, also for the second number.
      {"-1 -2147483648", std::pair(-1, INT32_MIN)},
      {"+5 +6", std::pair(5, 6)},
      // Low 32 bits even of numbers wider than 64 bits: 2^64 + 7.
      {"18446744073709551623 0", std::pair(7, 0)},
      // Each number is read as far as its digits go; the rest is ignored.
      {"12ab 34cd 99", std::pair(12, 34)},
      {"1 2 3", std::pair(1, 2)},
      {"0 0", std::pair(0, 0)},
      // No blank, nothing after the blanks, or a number without digits.
      {"123", std::nullopt},
      {"123\n456", std::nullopt},
      {"123 ", std::nullopt},
      {"123 \r\n", std::nullopt},
      {"123 abc", std::nullopt},
      {"123 -", std::nullopt},
      {" 456", std::nullopt},
      {"abc 456", std::nullopt},
      {"", std::nullopt},
      {std::string("1\0 2", 4), std::pair(1, 2)},
  };
  for (const Case& c : cases) {
    const std::optional<KeyFileValues> values = ParseKeyFile(c.text);
    ASSERT_EQ(values.has_value(), c.values.has_value()) << c.text;
    if (values) {
      EXPECT_EQ(values->movie, c.values->first) << c.text;
      EXPECT_EQ(values->dictionary, c.values->second) << c.text;
    }
  }
}

TEST(KeyFileTest, FormatWritesUnsignedAndReadsBack) {
  const KeyFileValues values{-1, INT32_MIN};
  const std::string text = FormatKeyFile(values);
  EXPECT_EQ(text, "4294967295 2147483648\n");
  const std::optional<KeyFileValues> back = ParseKeyFile(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->movie, -1);
  EXPECT_EQ(back->dictionary, INT32_MIN);
}

}  // namespace
}  // namespace fileserver
