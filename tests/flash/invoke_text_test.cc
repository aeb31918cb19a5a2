// Invoke requests as the host writes them and as a Flash player writes them.

#include "flash/invoke_text.h"

#include <gtest/gtest.h>

#include "zklib/string/strings.h"

namespace flash {
namespace {

// Converts a UTF-8 literal into the UTF-16 text the parser takes; a failed conversion fails the
// test but still returns what was converted.
std::u16string U16(std::string_view utf8) {
  std::u16string out;
  EXPECT_TRUE(zklib::string::Utf8ToUtf16(utf8, out));
  return out;
}

// Converts built UTF-16 output back to UTF-8 so it can be compared with readable literals.
std::string U8(const std::u16string& utf16) {
  std::string out;
  EXPECT_TRUE(zklib::string::Utf16ToUtf8(utf16, out));
  return out;
}

// ParseHostInvoke returns the name and string arguments as raw text: entities such as &amp; stay
// as written, bare & and < inside a string are kept, and a returntype attribute is ignored.
TEST(ParseHostInvoke, TakesNameAndArgumentsAsTheyStand) {
  struct Case {
    const char* request;
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {R"(<invoke name="ClientCallJs"><arguments><string>6</string><string>4</string></arguments></invoke>)",
       "ClientCallJs",
       {"6", "4"}},
      {R"(<invoke name="_InitGameParams"><arguments><string>a=1&b=<2>,c=&amp;</string></arguments></invoke>)",
       "_InitGameParams",
       {"a=1&b=<2>,c=&amp;"}},
      {R"(<invoke name="_InitGameParams"><arguments><string></string></arguments></invoke>)",
       "_InitGameParams",
       {""}},
      {R"(<invoke name="ClientCallJs"><arguments></arguments></invoke>)", "ClientCallJs", {}},
      {R"(<invoke name="f" returntype="xml"><arguments><string>é中</string></arguments></invoke>)",
       "f",
       {"é中"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    InvokeCall call;
    ASSERT_TRUE(ParseHostInvoke(U16(c.request), &call));
    EXPECT_EQ(call.name, c.name);
    EXPECT_EQ(call.args, c.args);
  }
}

// A missing or empty name, a root other than invoke, an unterminated attribute or an unclosed
// string make it fail, and the call passed in keeps its previous name.
TEST(ParseHostInvoke, RefusesRequestsWithoutNameOrWithAnOpenArgument) {
  const char* cases[] = {
      "",
      "<invoke><arguments><string>1</string></arguments></invoke>",
      R"(<invoke name=""><arguments></arguments></invoke>)",
      R"(<call name="f"><arguments></arguments></call>)",
      R"(<invoke name="f><arguments></arguments></invoke>)",
      R"(<invoke name="f"><arguments><string>1</arguments></invoke>)",
  };
  for (const char* request : cases) {
    SCOPED_TRACE(request);
    InvokeCall call{"kept", {"kept"}};
    EXPECT_FALSE(ParseHostInvoke(U16(request), &call));
    EXPECT_EQ(call.name, "kept");
  }
  InvokeCall call;
  // A lone high surrogate also makes parsing fail.
  EXPECT_FALSE(ParseHostInvoke(u"<invoke name=\"f\">\xD800</invoke>", &call));
}

// BuildPlayerInvoke always adds returntype="xml" and escapes &, <, >, " and ' in both the name and
// the arguments; non-ASCII text passes unescaped.
TEST(BuildPlayerInvoke, EscapesNameAndArgumentsLikeAFlashPlayer) {
  EXPECT_EQ(U8(BuildPlayerInvoke({"JsCallClient", {"6", "a&b<c>\"d'e"}})),
            R"(<invoke name="JsCallClient" returntype="xml"><arguments><string>6</string>)"
            R"(<string>a&amp;b&lt;c&gt;&quot;d&apos;e</string></arguments></invoke>)");
  EXPECT_EQ(U8(BuildPlayerInvoke({"!2", {}})),
            R"(<invoke name="!2" returntype="xml"><arguments></arguments></invoke>)");
  EXPECT_EQ(U8(BuildPlayerInvoke({"a\"b", {"", "中"}})),
            R"(<invoke name="a&quot;b" returntype="xml"><arguments><string></string>)"
            R"(<string>中</string></arguments></invoke>)");
}

}  // namespace
}  // namespace flash
