/*
 * Tests the string helpers: UTF-16 to UTF-8 conversion in CWideString and CAnsiString, including
 * null and malformed input, strict UTF-8 decoding, length cuts that respect character boundaries,
 * trimming of a broken tail, and XML escaping.
 */
#include "zklib/string/strings.h"

#include <gtest/gtest.h>

namespace {

using zklib::string::CAnsiString;
using zklib::string::CWideString;

TEST(Strings, WideToAnsiConvertsToUtf8) {
  CWideString wide(u"localhost \u4E2D\U0001F600");
  CAnsiString ansi;
  wide.ToAnsi(ansi);
  ASSERT_NE(ansi.Data(), nullptr);
  // U+4E2D becomes three UTF-8 bytes, and U+1F600, a surrogate pair in UTF-16, becomes four.
  EXPECT_EQ(ansi.View(), "localhost \xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(Strings, EmptyMissingAndBrokenWideText) {
  CAnsiString out;
  // A null wide string keeps a null Data, yet converts to an empty ANSI string with a non-null
  // Data.
  CWideString missing(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(missing.Data(), nullptr);
  missing.ToAnsi(out);
  ASSERT_NE(out.Data(), nullptr);
  EXPECT_EQ(out.View(), "");

  // 0xD800 is a high surrogate followed by 'b' instead of a low one. Conversion fails and leaves
  // out with a null Data, dropping its previous empty text.
  const char16_t lone_surrogate[] = {u'a', 0xD800, u'b', 0};
  CWideString broken(lone_surrogate);
  broken.ToAnsi(out);
  EXPECT_EQ(out.Data(), nullptr);
}

TEST(Strings, AnsiAssignAndRealloc) {
  CAnsiString s("abc");
  EXPECT_EQ(s.View(), "abc");
  s.Assign(nullptr);
  EXPECT_EQ(s.Data(), nullptr);
  EXPECT_EQ(s.Realloc(0), nullptr);
}

TEST(Strings, Utf8RoundTripAndRejects) {
  std::u16string wide;
  ASSERT_TRUE(zklib::string::Utf8ToUtf16("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", wide));
  EXPECT_EQ(wide, u"a\u00E9\u4E2D\U0001F600");
  // The rejects are, in order: a two-byte sequence cut short, a three-byte sequence cut short, a
  // lone continuation byte, an overlong form, an encoded surrogate, and a byte that never occurs
  // in UTF-8.
  for (const char* bad : {"\xC3", "\xE4\xB8", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xFF"})
    EXPECT_FALSE(zklib::string::Utf8ToUtf16(bad, wide)) << bad;
}

TEST(Strings, CutUtf8NeverSplitsACharacter) {
  using zklib::string::CutUtf8;
  const std::string text =
      "ab\xE4\xB8\xAD"
      "c";  // a b U+4E2D c
  EXPECT_EQ(CutUtf8(text, 10), text);
  EXPECT_EQ(CutUtf8(text, 5), "ab\xE4\xB8\xAD");
  // The text has 6 bytes, with the character at bytes 2 to 4. Limits of 3 and 4 would split it, so
  // the cut falls back to "ab", while 5 keeps it whole.
  EXPECT_EQ(CutUtf8(text, 4), "ab");
  EXPECT_EQ(CutUtf8(text, 3), "ab");
  EXPECT_EQ(CutUtf8(text, 2), "ab");
  EXPECT_EQ(CutUtf8(text, 0), "");
}

}  // namespace

namespace {

TEST(Strings, TrimIncompleteUtf8DropsOnlyABrokenTail) {
  using zklib::string::TrimIncompleteUtf8;
  EXPECT_EQ(TrimIncompleteUtf8("ab\xE4\xB8\xAD"), "ab\xE4\xB8\xAD");
  // Only an unfinished final sequence is removed; complete text and empty text come back
  // unchanged.
  EXPECT_EQ(TrimIncompleteUtf8("ab\xE4\xB8"), "ab");
  EXPECT_EQ(TrimIncompleteUtf8("ab\xF0\x9F\x98"), "ab");
  EXPECT_EQ(TrimIncompleteUtf8("ab\xC3"), "ab");
  EXPECT_EQ(TrimIncompleteUtf8("abc"), "abc");
  EXPECT_EQ(TrimIncompleteUtf8(""), "");
}

}  // namespace

namespace zklib::string {
namespace {

TEST(Strings, EscapeXmlWritesTheFiveMarkupCharactersAsEntities) {
  EXPECT_EQ(EscapeXml(""), "");
  EXPECT_EQ(EscapeXml("plain 中文"), "plain 中文");
  EXPECT_EQ(EscapeXml("a&b<c>\"d'e"), "a&amp;b&lt;c&gt;&quot;d&apos;e");
  // Escaping is applied again to text that is already escaped, so its ampersand becomes &amp; a
  // second time.
  EXPECT_EQ(EscapeXml("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace zklib::string
