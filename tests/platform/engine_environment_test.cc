// The environment set for the web engine, and the programs opened without it.

#include "platform/engine_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

bool Has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool HasName(const std::vector<std::string>& entries, const std::string& name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
}

// Each test uses names of its own: what was set stays set for the process.
TEST(EngineEnvironmentTest, UsersValuesWinAndOnlyOursAreLeftOut) {
  ::setenv("ENGINE_ENV_TEST_USERS", "mine", 1);
  ::setenv("ENGINE_ENV_TEST_USERS_EMPTY", "", 1);
  ::setenv("ENGINE_ENV_TEST_OTHER", "kept", 1);

  EXPECT_FALSE(SetEngineVariable("ENGINE_ENV_TEST_USERS", "ours"));
  EXPECT_FALSE(SetEngineVariable("ENGINE_ENV_TEST_USERS_EMPTY", "ours"));
  EXPECT_TRUE(SetEngineVariable("ENGINE_ENV_TEST_OURS", "1"));
  // A second setting of ours keeps the first value, and it stays ours.
  EXPECT_TRUE(SetEngineVariable("ENGINE_ENV_TEST_OURS", "2"));
  // A name that is the start of another's is a different variable.
  EXPECT_TRUE(SetEngineVariable("ENGINE_ENV_TEST_O", "x"));

  EXPECT_STREQ(std::getenv("ENGINE_ENV_TEST_USERS"), "mine");
  EXPECT_STREQ(std::getenv("ENGINE_ENV_TEST_USERS_EMPTY"), "");
  EXPECT_STREQ(std::getenv("ENGINE_ENV_TEST_OURS"), "1");

  const std::vector<std::string> names = EngineVariableNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "ENGINE_ENV_TEST_OURS"), 1);
  EXPECT_FALSE(Has(names, "ENGINE_ENV_TEST_USERS"));

  const ChildEnvironment child;
  const std::vector<std::string>& entries = child.entries();
  EXPECT_TRUE(Has(entries, "ENGINE_ENV_TEST_USERS=mine"));
  EXPECT_TRUE(Has(entries, "ENGINE_ENV_TEST_USERS_EMPTY="));
  EXPECT_TRUE(Has(entries, "ENGINE_ENV_TEST_OTHER=kept"));
  EXPECT_FALSE(HasName(entries, "ENGINE_ENV_TEST_OURS"));
  EXPECT_FALSE(HasName(entries, "ENGINE_ENV_TEST_O"));
  // Everything else as it stands, and the list ends with a null pointer.
  size_t others = 0;
  for (char** e = ::environ; *e; ++e) {
    const std::string entry(*e);
    if (Has(names, entry.substr(0, entry.find('=')))) continue;
    ++others;
    EXPECT_TRUE(Has(entries, entry)) << entry;
  }
  EXPECT_EQ(entries.size(), others);
  EXPECT_EQ(child.get()[entries.size()], nullptr);
  EXPECT_STREQ(child.get()[0], entries[0].c_str());
}

TEST(EngineEnvironmentTest, ProgramsStartedDetachedDoNotInheritOurs) {
  ASSERT_TRUE(SetEngineVariable("ENGINE_ENV_TEST_SPAWN_OURS", "1"));
  ::setenv("ENGINE_ENV_TEST_SPAWN_OTHER", "kept", 1);
  test_support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string out = dir / "env.txt";
  // Written aside and renamed: the file appears complete.
  ASSERT_TRUE(SpawnDetached("sh", {"-c", "env > \"$1.part\" && mv \"$1.part\" \"$1\"", "sh", out}));

  std::ifstream file;
  for (int i = 0; i < 1000 && !file.is_open(); ++i) {
    file.open(out);
    if (!file.is_open()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(file.is_open()) << "the child did not write " << out;
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("\nENGINE_ENV_TEST_SPAWN_OTHER=kept\n"), std::string::npos);
  EXPECT_EQ(text.str().find("ENGINE_ENV_TEST_SPAWN_OURS"), std::string::npos);
}

}  // namespace
}  // namespace platform
