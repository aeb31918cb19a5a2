// The real launcher-serve program on a folder published with the real
// cdn-publish, behind a local HTTP server.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "fileserver/session_protocol.h"
#include "tests/fileserver/cdn_test_server.h"
#include "tests/fileserver/session_server_test_util.h"
#include "tests/fileserver/session_test_client.h"
#include "tests/support/child_process.h"

namespace fileserver {
namespace {

using namespace std::chrono_literals;
using fileserver::testing::RandomBytes;
using fileserver::testing::Scrambled;
using fileserver::testing::TempDir;
using fileserver::testing::WaitForFile;
using fileserver::testing::WriteBytes;
using test_support::ChildProcess;
using test_support::RunProgram;

// Runs end to end. The files are published with cdn-publish and served over HTTP, and
// launcher-serve is asked for each file twice on one session. The first round fetches from the CDN
// and stores a scrambled copy in the cache, and the second is answered from the cache. So every
// name reaches the CDN once, and SIGTERM ends the program with status 0.
TEST(LauncherServeTest, ServesAPublishedFolderAndStopsOnSigterm) {
  TempDir root;
  const std::string folder = root.path() + "/cdn";
  const std::string cache = root.path() + "/cache";
  const std::map<std::string, std::string> files = {
      {"GameFrame.swf", RandomBytes(3000, 1)},
      {"a.swf", RandomBytes(10000, 2)},
      {"sub/b.txt", "some text\n"},
      {"c.bin", RandomBytes(777, 3)},
  };
  for (const auto& [name, content] : files) WriteBytes(folder + "/" + name, content);
  // The --dict argument below points at the hashdict.txt in the published folder, which this
  // publish step is relied on to write.
  ASSERT_EQ(RunProgram({CDN_PUBLISH_PATH, folder}), 0);

  fileserver_test::CdnTestServer cdn;
  cdn.ServeFolder(folder);
  ChildProcess serve;
  // 21027 is where the search for a port starts. The first stdout line announces the port actually
  // bound, and stderr is silenced.
  ASSERT_TRUE(serve.Start({LAUNCHER_SERVE_PATH, "--cache", cache, "--cdn", cdn.BaseUrl(), "--dict",
                           folder + "/hashdict.txt", "--port", "21027"},
                          {.pipe_stdout = true, .quiet_stderr = true}));
  const std::optional<std::string> line = serve.ReadLine(20s);
  ASSERT_TRUE(line);
  ASSERT_TRUE(line->starts_with("port ")) << *line;
  // Takes the number after "port ". It may be above 21027 when that port is taken.
  const int port = std::stoi(line->substr(5));
  EXPECT_GE(port, 21027);

  SessionTestClient client;
  ASSERT_TRUE(client.Connect(port));
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, content] : files) {
      ASSERT_TRUE(client.SendGetFile(1, 2, 3, "t", name));
      const auto reply = client.ReadReply();
      ASSERT_TRUE(reply) << name;
      EXPECT_EQ(reply->status, kFileStatusOk) << name;
      EXPECT_TRUE(reply->data == content) << name;
      // Cached scrambled after the first round.
      if (round == 0) {
        // Waits until the cache file holds exactly the scrambled content, the form Scrambled
        // produces.
        EXPECT_TRUE(WaitForFile(cache + "/" + name, Scrambled(content))) << name;
      }
    }
  }
  // The second round came from the cache.
  for (const auto& [name, content] : files) EXPECT_EQ(cdn.Hits(name), 1) << name;

  serve.Signal(SIGTERM);
  EXPECT_EQ(serve.Wait(20s), std::optional<int>(0));
}

// Exit status 0 is expected for --help, 2 for usage errors, and 1 when startup fails. The usage
// errors are no arguments, a non-HTTP CDN URL, port 70000 (outside the 16-bit TCP range) and an
// unknown flag.
TEST(LauncherServeTest, UsageAndErrors) {
  TempDir root;
  EXPECT_EQ(RunProgram({LAUNCHER_SERVE_PATH, "--help"}), 0);
  EXPECT_EQ(RunProgram({LAUNCHER_SERVE_PATH}), 2);
  EXPECT_EQ(RunProgram({LAUNCHER_SERVE_PATH, "--cache", root.path(), "--cdn", "file:///etc/"}), 2);
  EXPECT_EQ(RunProgram({LAUNCHER_SERVE_PATH, "--cache", root.path(), "--cdn", "http://127.0.0.1/",
                        "--port", "70000"}),
            2);
  EXPECT_EQ(RunProgram({LAUNCHER_SERVE_PATH, "--cache", root.path(), "--cdn", "http://127.0.0.1/",
                        "--bogus"}),
            2);
  // No dictionary in the cache directory.
  EXPECT_EQ(RunProgram({LAUNCHER_SERVE_PATH, "--cache", root.path(), "--cdn", "http://127.0.0.1/",
                        "--port", "21327"}),
            1);
}

}  // namespace
}  // namespace fileserver
