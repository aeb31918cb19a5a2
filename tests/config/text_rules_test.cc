#include "config/text_rules.h"

#include <gtest/gtest.h>

#include <climits>

namespace config {
namespace {

struct IntCase {
  const char* text;
  int32_t expected;
};

TEST(ParseLeadingInt, Table) {
  const IntCase cases[] = {
      {"", 0},
      {"0", 0},
      {"9027", 9027},
      {"9027   ;local port", 9027},
      {"9027;x", 9027},
      {"  42", 42},
      {"\t-17", -17},
      {"+5", 5},
      {"-", 0},
      {"+", 0},
      {"abc", 0},
      {"12abc", 12},
      {"1.9", 1},
      {"0x10", 0},
      {"007", 7},
      {"- 5", 0},
      {"--5", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MAX},           // clamped, no UB
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999999", INT32_MAX},
      {"-99999999999999999999999999", INT32_MIN},
      {"16777215", 16777215},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseLeadingInt(c.text), c.expected) << '"' << c.text << '"';
  }
}

struct FitCase {
  std::string text;
  size_t width;
  std::string expected;
};

TEST(FitToField, CutsAtUtf8Boundary) {
  const std::string cn = "启动失败";  // 4 characters, 3 bytes each
  const FitCase cases[] = {
      {"abc", 4, "abc"},            // fits exactly (3 + terminator)
      {"abcd", 4, "abc"},           // one byte too long
      {"", 4, ""},
      {"abc", 0, ""},
      {"abc", 1, ""},
      {cn, 13, cn},                 // 12 bytes fit in 13
      {cn, 12, "启动失"},            // 11 bytes allowed: cut before the 4th character
      {cn, 11, "启动失"},            // 10 allowed: 9
      {cn, 10, "启动失"},            // 9 allowed: 9
      {cn, 9, "启动"},               // 8 allowed: 6
      {"a" + cn, 5, "a启"},          // 4 allowed: 1 + 3
      {"ab" + cn, 5, "ab"},         // 4 allowed: would split
      {"\xF0\x9F\x98\x80x", 4, ""},  // 4-byte emoji does not fit in 3
      {"\xF0\x9F\x98\x80x", 5, "\xF0\x9F\x98\x80"},
      {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80"},  // not UTF-8: plain byte cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitToField(c.text, c.width), c.expected) << c.text << " width " << c.width;
  }
}

}  // namespace
}  // namespace config
