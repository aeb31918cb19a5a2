// What the player page's URI scheme serves: a table of request paths.

#include "flash/gtk/player_files.h"

#include <gtest/gtest.h>

namespace flash::gtk {
namespace {

// Each row pairs a request path with the file name it should serve; an empty file name means the
// path is refused, as it is for dot-dot steps, hidden names, trailing or doubled slashes, three
// levels, percent escapes and spaces.
TEST(PlayerFilesTest, OnlyPlainFileNamesTwoLevelsDeepAreServed) {
  const struct {
    const char* path;
    const char* file;
  } cases[] = {
      {"/index.html", "index.html"},
      {"/ruffle/ruffle.js", "ruffle/ruffle.js"},
      {"/ruffle/72a20ef1c0b8ceb37720.wasm", "ruffle/72a20ef1c0b8ceb37720.wasm"},
      {"/", ""},
      {"", ""},
      {"index.html", ""},
      {"/../index.html", ""},
      {"/ruffle/../../etc/passwd", ""},
      {"/.hidden", ""},
      {"/ruffle/", ""},
      {"//index.html", ""},
      {"/a/b/c.js", ""},
      {"/ruffle/%2e%2e/x", ""},
      {"/a b.js", ""},
  };
  // Streaming the path after the expectation names the failing row, since every row shares one
  // assertion.
  for (const auto& c : cases) EXPECT_EQ(ServedFilePath(c.path), c.file) << c.path;
}

TEST(PlayerFilesTest, ContentTypesAndMovieAddresses) {
  EXPECT_STREQ(ContentTypeFor("ruffle/x.wasm"), "application/wasm");
  EXPECT_STREQ(ContentTypeFor("player.js"), "text/javascript; charset=utf-8");
  EXPECT_STREQ(ContentTypeFor("index.html"), "text/html; charset=utf-8");
  // A name with no known extension gets the generic binary type.
  EXPECT_STREQ(ContentTypeFor("LICENSE_MIT"), "application/octet-stream");

  // PageSocketPort reads the port back only for the index page and only within 0 to 65535; out of
  // range, a negative number, an empty query or another path all give -1.
  EXPECT_EQ(PageUri(9027), "zkplayer://player/index.html?socket=9027");
  EXPECT_EQ(PageSocketPort("/index.html", "socket=9027"), 9027);
  EXPECT_EQ(PageSocketPort("/index.html", "socket=0"), 0);
  EXPECT_EQ(PageSocketPort("/index.html", "socket=65536"), -1);
  EXPECT_EQ(PageSocketPort("/index.html", "socket=-1"), -1);
  EXPECT_EQ(PageSocketPort("/index.html", ""), -1);
  EXPECT_EQ(PageSocketPort("/player.js", "socket=1"), -1);

  // The generation sits in the bare query; trailing non-digits, an empty query or another path
  // read as 0.
  EXPECT_EQ(MovieUri(3), "zkplayer://player/movie.swf?3");
  EXPECT_EQ(MovieGeneration("/movie.swf", "3"), 3u);
  EXPECT_EQ(MovieGeneration("/movie.swf", ""), 0u);
  EXPECT_EQ(MovieGeneration("/movie.swf", "3x"), 0u);
  EXPECT_EQ(MovieGeneration("/other.swf", "3"), 0u);
}

// The policy admits WebSockets to the file server's port and nothing else
// outside the page's own files.
TEST(PlayerFilesTest, SecurityPolicyNamesOnlyTheFileServerPort) {
  const std::string with = PlayerContentSecurityPolicy(9027);
  // Both loopback names must carry the port, and no wildcard may appear anywhere.
  EXPECT_NE(with.find("connect-src zkplayer: ws://127.0.0.1:9027 ws://localhost:9027;"),
            std::string::npos)
      << with;
  EXPECT_EQ(with.find('*'), std::string::npos) << with;
  EXPECT_NE(with.find("default-src 'none'"), std::string::npos);
  // Port 0 leaves only the page's own scheme in connect-src.
  const std::string without = PlayerContentSecurityPolicy(0);
  EXPECT_NE(without.find("connect-src zkplayer:;"), std::string::npos) << without;
}

}  // namespace
}  // namespace flash::gtk
