// Child processes end with the test: at destruction (with what they
// started) and when the thread that started them ends, as it does when the
// test process dies.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::RunProgram;

// Gone, or a zombie nobody reaped yet.
bool Ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t name_end = line.rfind(')');
    if (name_end != std::string::npos && line.compare(name_end + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ChildProcess, ExitCodesOutputAndSignals) {
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(RunProgram({"/nonexistent/program"}), -1);
  ChildProcess missing;
  EXPECT_FALSE(missing.Start({"/nonexistent/program"}));
  EXPECT_FALSE(missing.started());

  ChildProcess child;
  ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo \"$GREETING\"; exec sleep 30"},
                          {.env_add = {"GREETING=hello there"}, .pipe_stdout = true}));
  EXPECT_EQ(child.ReadLine(10s), std::optional<std::string>("hello there"));
  EXPECT_EQ(child.Wait(0ms), std::nullopt);
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(10s), std::optional<int>(128 + SIGTERM));
}

TEST(ChildProcess, DestructionKillsTheChildAndWhatItStarted) {
  pid_t child_pid = -1;
  pid_t grandchild_pid = -1;
  {
    ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "sleep 30 & echo $!; wait"}, {.pipe_stdout = true}));
    child_pid = child.pid();
    const std::optional<std::string> line = child.ReadLine(10s);
    ASSERT_TRUE(line);
    grandchild_pid = std::stoi(*line);
  }
  EXPECT_TRUE(Ended(child_pid));
  EXPECT_TRUE(Ended(grandchild_pid));
}

// The thread's end stands for the test process's death: both end the
// parent's side, which the child is told of by the kernel.
TEST(ChildProcess, DiesWithTheThreadThatStartedIt) {
  ChildProcess child;
  std::thread starter([&] { EXPECT_TRUE(child.Start({"/bin/sleep", "30"})); });
  starter.join();
  EXPECT_EQ(child.Wait(10s), std::optional<int>(128 + SIGKILL));
}

}  // namespace
