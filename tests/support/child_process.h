#pragma once
// Child processes for tests: a program started with its output where the
// test wants it, waited for with a time limit, and killed and reaped at
// destruction when it is still running.
//
// A child never outlives the test: it is killed (SIGKILL) when the thread
// that started it ends, also when the test crashes or is killed itself, so
// no stray launcher or server keeps ports or lock files. Start children from
// the test's own thread (a helper thread that ends would take them along).
// Each child leads its own process group; the destructor kills the group,
// which takes along what the child started and did not wait for.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

class ChildProcess {
 public:
  struct Options {
    // "NAME=value" entries added to this process's environment.
    std::vector<std::string> env_add;
    // Standard output and error both go to this file (truncated) when set.
    std::string output_file;
    // Standard output goes to a pipe that ReadLine() reads.
    bool pipe_stdout = false;
    // Standard output, standard error go to /dev/null.
    bool quiet_stdout = false;
    bool quiet_stderr = false;
  };

  ChildProcess() = default;
  // Kills the child's process group when the child still runs and waits a
  // bounded time to reap it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts args[0] (a path, not searched in PATH) with `args`. False when it
  // could not be started (also when args[0] could not be executed).
  bool Start(const std::vector<std::string>& args, const Options& options);
  bool Start(const std::vector<std::string>& args) { return Start(args, Options{}); }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of standard output (pipe_stdout), without its newline;
  // nullopt at the end of the output or when none came within `limit`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit);

  // The exit code once the child ended within `limit` (128 + the signal
  // for a child killed by one); nullopt while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds limit);

  // Sends `signal` to the child alone, without waiting: a killed child stays
  // a zombie until Wait() reaps it.
  void Signal(int signal);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<int> exit_code_;
};

// Runs `args` to its end (at most `limit`; killed after it) with its output
// discarded and returns its exit code, or -1 when it could not be started
// or did not end in time.
int RunProgram(const std::vector<std::string>& args,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace test_support
