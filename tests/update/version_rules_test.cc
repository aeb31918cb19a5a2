/*
 * Table and example tests of the pure update rules: version parsing and comparison, building the
 * server address, taking a file name from a download path, and the exact text and quoting of the
 * replacement shell script. Each case gives the input and the full expected result, so a changed
 * rule fails on a named row.
 */
#include "update/version_rules.h"

#include <gtest/gtest.h>

namespace update {
namespace {

// Each row asks whether the published version should replace the own one; IsNewerVersion takes the
// published version as its first argument.
TEST(VersionRules, NewerVersionTable) {
  struct Case {
    const char* own;
    const char* published;
    bool update;
  } cases[] = {
      {"1.00", "1.01", true},    // minor 1 > 0
      {"1.9", "2.0", true},      // the major wins
      {"1.10", "1.9", false},    // fields are numbers, not fractions
      {"1.0", "1.0.5", false},   // a third field is ignored
      {"1.0", "1.0", false},     // equal
      {"2.0", "1.9", false},     // older major
      {"1.02", "1.2", false},    // 02 is 2
      {"1.0", "1.1\r\n", true},  // a version file with a line end
      {"1.0",
       "\xEF\xBB\xBF"
       "1.1",
       true},                          // and with a byte-order mark
      {"1.0", "", false},              // empty answer: 0.0
      {"1.0", "<html>", false},        // an error page: 0.0
      {"", "0.1", true},               // no own version: 0.0
      {"1", "1.1", true},              // a missing field counts as 0
      {"1.0", "..1..2", true},         // empty fields skipped: 1.2
      {"1.0", "99999999999.0", true},  // saturates, never wraps negative
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNewerVersion(ParseVersion(c.published), ParseVersion(c.own)), c.update)
        << "own " << c.own << ", published " << c.published;
  }
  // Fields are kept as integers, so "1.02" yields minor 2, and "3.7.9" yields major 3 with its
  // third field dropped.
  EXPECT_EQ(ParseVersion("1.02").minor, 2);
  EXPECT_EQ(ParseVersion("3.7.9").major, 3);
}

TEST(VersionRules, ServerAddress) {
  EXPECT_EQ(MakeServerAddress("", 80, "/v.txt"), "");
  EXPECT_EQ(MakeServerAddress("up.test", 8080, "/launcher/v.txt"),
            "http://up.test:8080/launcher/v.txt");
  EXPECT_EQ(MakeServerAddress("HTTP://up.test", 80, "/v"), "HTTP://up.test:80/v");
  EXPECT_EQ(MakeServerAddress("https://up.test", 443, "/v"), "https://up.test:443/v");
}

TEST(VersionRules, FileNameOf) {
  EXPECT_EQ(FileNameOf("/launcher/game-launcher"), "game-launcher");
  EXPECT_EQ(FileNameOf("dir\\sub\\Launcher.exe"), "Launcher.exe");
  EXPECT_EQ(FileNameOf("plain"), "plain");
  // Both slash kinds separate names, and a trailing separator leaves an empty name.
  EXPECT_EQ(FileNameOf("/launcher/"), "");
}

TEST(VersionRules, ScriptQuotesEveryPath) {
  const std::string script =
      UpdateScriptText("/opt/my games/it's/cache/1234game-launcher", "/opt/my games/it's/cache/",
                       "/opt/my games/it's/Star Legend", 0750, 0);
  // The script moves the download to the program's name inside the cache folder, sets the mode,
  // moves it over the program and execs it; every path is single-quoted, each inner quote written
  // as '\''.
  EXPECT_EQ(script,
            "#!/bin/sh\n"
            "# Launcher self-update: written by the launcher, run once it has ended.\n"
            "mv -f -- '/opt/my games/it'\\''s/cache/1234game-launcher' "
            "'/opt/my games/it'\\''s/cache/Star Legend' &&\n"
            "  chmod 0750 -- '/opt/my games/it'\\''s/cache/Star Legend' &&\n"
            "  mv -f -- '/opt/my games/it'\\''s/cache/Star Legend' "
            "'/opt/my games/it'\\''s/Star Legend'\n"
            "exec '/opt/my games/it'\\''s/Star Legend'\n");
  EXPECT_EQ(ShellQuote("a'b"), "'a'\\''b'");
  // Inside single quotes the shell expands nothing, so $(), backquotes and double quotes stay
  // literal.
  EXPECT_EQ(ShellQuote("$(rm -rf /) `x` \"y\""), "'$(rm -rf /) `x` \"y\"'");
}

}  // namespace
}  // namespace update
