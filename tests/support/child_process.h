#pragma once
// Child processes for tests: a program started with posix_spawn, its
// output where the test wants it, waited for with a time limit, and killed
// and reaped at destruction when it is still running.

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
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts args[0] with `args`. False when it could not be started.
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

  // Sends `signal` without waiting: a killed child stays a zombie until
  // Wait() reaps it.
  void Signal(int signal);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::optional<int> exit_code_;
};

// Runs `args` to its end (at most `limit`) and returns its exit code, or -1
// when it could not be started or did not end in time.
int RunProgram(const std::vector<std::string>& args,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace test_support
