// What the player page's URI scheme serves: a table of request paths.

#include "flash/gtk/player_files.h"

#include <gtest/gtest.h>

namespace flash::gtk {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(ServedFilePath(c.path), c.file) << c.path;
}

TEST(PlayerFilesTest, ContentTypesAndMovieAddresses) {
  EXPECT_STREQ(ContentTypeFor("ruffle/x.wasm"), "application/wasm");
  EXPECT_STREQ(ContentTypeFor("player.js"), "text/javascript; charset=utf-8");
  EXPECT_STREQ(ContentTypeFor("index.html"), "text/html; charset=utf-8");
  EXPECT_STREQ(ContentTypeFor("LICENSE_MIT"), "application/octet-stream");

  EXPECT_EQ(MovieUri(3), "zkplayer://player/movie.swf?3");
  EXPECT_EQ(MovieGeneration("/movie.swf", "3"), 3u);
  EXPECT_EQ(MovieGeneration("/movie.swf", ""), 0u);
  EXPECT_EQ(MovieGeneration("/movie.swf", "3x"), 0u);
  EXPECT_EQ(MovieGeneration("/other.swf", "3"), 0u);
}

}  // namespace
}  // namespace flash::gtk
