// Which request names, directories and addresses the file server accepts.

#include "fileserver/resource_path.h"

#include <gtest/gtest.h>

#include <string>

namespace fileserver {
namespace {

// Each case is checked against both functions, so a name can be joined exactly when
// IsSafeResourceName accepts it. ".." is refused only as a whole path component: "a..b.swf" and
// "..a/b" pass. Absolute paths, backslashes and an embedded NUL byte are refused.
TEST(ResourcePathTest, ResourceNames) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"a.swf", true},
      {"a/b/c.swf", true},
      {"./a.swf", true},
      {"a..b.swf", true},
      {"..a/b", true},
      {"", false},
      {"..", false},
      {"../a.swf", false},
      {"a/../b.swf", false},
      {"a/..", false},
      {"/etc/passwd", false},
      {"a\\b.swf", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSafeResourceName(c.name), c.safe) << c.name;
    EXPECT_EQ(JoinResourcePath("/cache/", c.name).has_value(), c.safe) << c.name;
  }
  // The join adds a "/" only when the directory lacks one, as the "/cache" case shows. An empty
  // directory gives no value even for a safe name.
  EXPECT_EQ(JoinResourcePath("/cache/", "a/b.swf"), "/cache/a/b.swf");
  EXPECT_EQ(JoinResourcePath("/cache", "a.swf"), "/cache/a.swf");
  EXPECT_FALSE(JoinResourcePath("", "a.swf"));
}

// A "/c/cache/x" prefix must end at a component boundary ("/c/cachex/" fails). "//" and "." are
// tolerated, but a ".." component is refused even where it would land back inside the root.
// Relative and absolute paths never match each other, and an empty value on either side is false.
TEST(ResourcePathTest, DirectoriesInsideTheCache) {
  struct Case {
    std::string directory;
    std::string root;
    bool inside;
  };
  const Case cases[] = {
      {"/c/cache/", "/c/cache/", true},
      {"/c/cache", "/c/cache/", true},
      {"/c/cache/sub/", "/c/cache/", true},
      {"/c//cache/./sub", "/c/cache", true},
      {"rel/cache/x", "rel/cache/", true},
      {"/c/cachex/", "/c/cache/", false},
      {"/c/", "/c/cache/", false},
      {"/c/cache/../", "/c/cache/", false},
      {"/c/cache/sub/../sub", "/c/cache/", false},
      {"c/cache/", "/c/cache/", false},
      {"/c/cache/", "c/cache/", false},
      {"", "/c/cache/", false},
      {"/c/cache/", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDirectoryInside(c.directory, c.root), c.inside) << c.directory << " in " << c.root;
  }
}

TEST(ResourcePathTest, WebAddresses) {
  EXPECT_TRUE(IsWebAddress("http://cdn.example/game/"));
  EXPECT_TRUE(IsWebAddress("HTTPS://127.0.0.1:8080"));
  EXPECT_FALSE(IsWebAddress("http://"));
  EXPECT_FALSE(IsWebAddress("http:///etc/passwd"));
  EXPECT_FALSE(IsWebAddress("file:///etc/"));
  EXPECT_FALSE(IsWebAddress("ftp://host/"));
  EXPECT_FALSE(IsWebAddress("/local/path"));
  EXPECT_FALSE(IsWebAddress("http://host/a b"));
  EXPECT_FALSE(IsWebAddress("http://host/\r\nX: y"));
  EXPECT_FALSE(IsWebAddress(""));
}

}  // namespace
}  // namespace fileserver
