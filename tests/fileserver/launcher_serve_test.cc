// The real launcher-serve program on a folder published with the real
// cdn-publish, behind a local HTTP server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/session_protocol.h"
#include "tests/fileserver/cdn_test_server.h"
#include "tests/fileserver/session_server_test_util.h"
#include "tests/fileserver/session_test_client.h"

extern char** environ;

namespace fileserver {
namespace {

using namespace std::chrono_literals;
using fileserver::testing::RandomBytes;
using fileserver::testing::Scrambled;
using fileserver::testing::TempDir;
using fileserver::testing::WaitForFile;
using fileserver::testing::WriteBytes;

// A child process whose standard output is a pipe to this process.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  bool Started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The first line of standard output, without its newline.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd wait{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1)
        return std::nullopt;
      char c;
      if (::read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

  // The exit status once it ended within `limit`.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<int> status_;
};

int RunProgram(const std::vector<std::string>& args) {
  Child child(args);
  if (!child.Started()) return -1;
  const std::optional<int> status = child.Wait(30s);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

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
  ASSERT_EQ(RunProgram({CDN_PUBLISH_PATH, folder}), 0);

  fileserver_test::CdnTestServer cdn;
  cdn.ServeFolder(folder);
  Child serve({LAUNCHER_SERVE_PATH, "--cache", cache, "--cdn", cdn.BaseUrl(), "--dict",
               folder + "/hashdict.txt", "--port", "21027"});
  ASSERT_TRUE(serve.Started());
  const std::optional<std::string> line = serve.ReadLine(20s);
  ASSERT_TRUE(line);
  ASSERT_TRUE(line->starts_with("port ")) << *line;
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
        EXPECT_TRUE(WaitForFile(cache + "/" + name, Scrambled(content))) << name;
      }
    }
  }
  // The second round came from the cache.
  for (const auto& [name, content] : files) EXPECT_EQ(cdn.Hits(name), 1) << name;

  ASSERT_EQ(::kill(serve.pid(), SIGTERM), 0);
  const std::optional<int> status = serve.Wait(20s);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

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
