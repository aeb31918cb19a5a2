/*
 * Table tests for two start-up rules: ChooseGameAddress picks the game address and the autorun
 * flag from firstUrl and the command line, and ComputeCacheDirectory picks the cache folder from
 * the program folder, the desktop folder and spid.
 */
#include "app/startup_rules.h"

#include <gtest/gtest.h>

namespace {

using app::ChooseGameAddress;

struct AddressCase {
  const char* name;
  std::string first_url;
  std::vector<std::string> args;
  std::optional<std::string> address;
  uint8_t autorun;
};

// Empty firstUrl: autorun is 1 only when the first argument is exactly "/autorun", and no address
// is taken. A one-character firstUrl takes the first argument that does not start with "/" or "-";
// an empty argument gives none. Two or more characters: firstUrl itself is the address and autorun
// stays 0.
TEST(StartupRules, GameAddressSource) {
  const AddressCase cases[] = {
      {"empty firstUrl, /autorun", "", {"launcher", "/autorun"}, std::nullopt, 1},
      {"switch in capitals", "", {"launcher", "/AUTORUN"}, std::nullopt, 0},
      {"autorun not first", "", {"launcher", "x", "/autorun"}, std::nullopt, 0},
      {"no arguments", "", {"launcher"}, std::nullopt, 0},
      {"empty firstUrl ignores addresses", "", {"launcher", "http://g/a"}, std::nullopt, 0},
      {"one char: parameter is the address", "1", {"launcher", "http://g/a"}, "http://g/a", 0},
      {"one char: switches skipped", "1", {"launcher", "/x", "-y", "http://g/b"}, "http://g/b", 0},
      {"one char: autorun not looked at", "1", {"launcher", "/autorun"}, std::nullopt, 0},
      {"one char: empty parameter", "1", {"launcher", ""}, std::nullopt, 0},
      {"one char: no parameter", "1", {"launcher"}, std::nullopt, 0},
      {"long firstUrl wins", "http://site/g", {"launcher", "http://other"}, "http://site/g", 0},
      {"two bytes are enough", "ab", {"launcher", "/autorun"}, "ab", 0},
  };
  for (const AddressCase& c : cases) {
    const app::GameAddressChoice choice = ChooseGameAddress(c.first_url, c.args);
    EXPECT_EQ(choice.address, c.address) << c.name;
    EXPECT_EQ(choice.autorun, c.autorun) << c.name;
  }
}

// The folders are compared without regard to case or a trailing slash. When they match, the cache
// is spid inside the parent folder; otherwise it is spid inside the program folder. An empty spid
// leaves a double slash, and "/Desktop" has the root as its parent.
TEST(StartupRules, CacheDirectory) {
  struct Case {
    const char* exe_dir;
    const char* desktop;
    const char* spid;
    const char* expected;
  } cases[] = {
      {"/opt/game", "/home/p/Desktop", "qmvr_tok", "/opt/game/qmvr_tok/"},
      {"/home/p/Desktop", "/home/p/Desktop", "qmvr_tok", "/home/p/qmvr_tok/"},
      {"/home/p/desktop", "/home/p/Desktop/", "s", "/home/p/s/"},  // case and trailing slash
      {"/opt/game", "/home/p/Desktop", "", "/opt/game//"},         // empty spid
      {"/Desktop", "/Desktop", "s", "/s/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::ComputeCacheDirectory(c.exe_dir, c.desktop, c.spid), c.expected) << c.exe_dir;
}

}  // namespace
