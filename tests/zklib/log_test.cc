#include "zklib/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "zklib/os/file.h"
#ifdef _WIN32
#include "zklib/inet/socket/socket_headers.h"
#endif

namespace {

int g_calls = 0;
int g_level = 0;
std::string g_text;

int32_t RecordingSink(int level, const char* text, int length) {
  ++g_calls;
  g_level = level;
  g_text.assign(text, static_cast<size_t>(length));
  return 77;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = 0;
    g_text.clear();
  }
  void TearDown() override { zklib::SetLogSink(nullptr); }
};

// A format that would crash if it were ever formatted.
const char* Poison() {
  return reinterpret_cast<const char*>(1);
}

TEST_F(LogTest, NoSinkFormatsNothing) {
  zklib::SetLogSink(nullptr);
  EXPECT_EQ(zklib::LogMessage(2, "%s", Poison()), 0);
  EXPECT_EQ(zklib::LogError(2, "%s", Poison()), 0);
  EXPECT_EQ(g_calls, 0);
}

TEST_F(LogTest, MessageReachesSinkWithLevel) {
  zklib::SetLogSink(&RecordingSink);
  EXPECT_EQ(zklib::LogMessage(2, "port %d on %s", 200, "localhost"), 77);
  EXPECT_EQ(g_level, 2);
  EXPECT_EQ(g_text, "port 200 on localhost");
}

TEST_F(LogTest, ErrorAppendsCodeAndSystemTextAtLevelThree) {
  zklib::SetLogSink(&RecordingSink);
  zklib::LogError(ENOENT, "open %s", "x");
  EXPECT_EQ(g_level, 3);
  EXPECT_EQ(g_text.rfind("open x 2 ", 0), 0u) << g_text;
  EXPECT_GT(g_text.size(), std::string("open x 2 ").size());
  EXPECT_NE(g_text.back(), '\n');
  EXPECT_NE(g_text.back(), '.');
}

// Socket failures are logged with the code the socket layer reports:
// errno here, a Winsock code (which the C runtime cannot word) on Windows.
TEST_F(LogTest, SocketErrorsAreWorded) {
#ifdef _WIN32
  const int refused = WSAECONNREFUSED;
#else
  const int refused = ECONNREFUSED;
#endif
  const std::string text = zklib::os::ErrorText(refused);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("Unknown"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.');
  EXPECT_NE(text.back(), '\n');
}

TEST_F(LogTest, LongTextsAreCutAtACharacterBoundary) {
  zklib::SetLogSink(&RecordingSink);
  std::string text = "a";
  while (text.size() < 1100) text += "\xE4\xB8\xAD";  // U+4E2D, three bytes
  zklib::LogMessage(2, "%s", text.c_str());
  EXPECT_LE(g_text.size(), 1023u);
  EXPECT_EQ((g_text.size() - 1) % 3, 0u);  // no half character at the end
  zklib::LogError(ENOENT, "%s", text.c_str());
  EXPECT_LE(g_text.size(), 1023u);
}

}  // namespace
