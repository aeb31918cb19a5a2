#include "tests/support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace test_support {
namespace {

// A descriptor closed at the end of the scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
  return true;
}

// Between fork and exec: only async-signal-safe calls (the test process has
// other threads, whose locks may be held at the fork). Exec failures are
// reported through `error_pipe` as the errno.
[[noreturn]] void RunChild(pid_t parent, char* const argv[], char* const envp[], int stdout_fd,
                           int stderr_fd, int error_pipe) {
  int error = 0;
  // Dies with the thread that started it; a parent that ended before the
  // request took effect is noticed by the changed parent.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    error = errno;
  } else if (::getppid() != parent) {
    ::_exit(127);
  } else {
    ::setpgid(0, 0);
    // dup2 clears close-on-exec on the copies.
    if ((stdout_fd >= 0 && ::dup2(stdout_fd, STDOUT_FILENO) < 0) ||
        (stderr_fd >= 0 && ::dup2(stderr_fd, STDERR_FILENO) < 0)) {
      error = errno;
    } else {
      ::execve(argv[0], argv, envp);
      error = errno;
    }
  }
  [[maybe_unused]] const ssize_t n = ::write(error_pipe, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exit_code_) {
    // The group first: what the child started goes too. The child alone
    // covers the moment before it made its group.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    // Bounded: a child stuck in the kernel stays a zombie rather than
    // hanging the test; init reaps it when the test process ends.
    Wait(std::chrono::seconds(10));
  }
  if (out_ >= 0) ::close(out_);
}

bool ChildProcess::Start(const std::vector<std::string>& args, const Options& options) {
  if (args.empty() || pid_ > 0) return false;
  // Everything the child needs is made before the fork.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), options.env_add.begin(), options.env_add.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_copies = args;
  std::vector<char*> argv;
  for (std::string& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  Fd output_file, null_device, out_read, out_write, error_read, error_write;
  if (!options.output_file.empty()) {
    output_file.Reset(
        ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (output_file.get() < 0) return false;
  }
  if (options.quiet_stdout || options.quiet_stderr) {
    null_device.Reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null_device.get() < 0) return false;
  }
  if (options.pipe_stdout && !MakePipe(out_read, out_write)) return false;
  if (!MakePipe(error_read, error_write)) return false;

  int stdout_fd = output_file.get();
  int stderr_fd = output_file.get();
  if (options.pipe_stdout) stdout_fd = out_write.get();
  if (options.quiet_stdout) stdout_fd = null_device.get();
  if (options.quiet_stderr) stderr_fd = null_device.get();

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) RunChild(parent, argv.data(), envp.data(), stdout_fd, stderr_fd, error_write.get());
  // Also from this side, so that a kill of the group right after Start()
  // finds it (fails harmlessly once the child has run exec).
  ::setpgid(pid, pid);
  error_write.Reset();
  out_write.Reset();

  // The error pipe closes at the exec; a number on it is the exec's failure.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(error_read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    ::waitpid(pid, nullptr, 0);
    return false;
  }
  pid_ = pid;
  out_ = out_read.Release();
  return true;
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds limit) {
  if (out_ < 0) return std::nullopt;
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1) {
      return std::nullopt;
    }
    char c;
    if (::read(out_, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!exit_code_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // Reaped elsewhere (or never ours): nothing left to wait for.
    if (done < 0 && errno == ECHILD) {
      exit_code_ = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_code_;
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0 && !exit_code_) ::kill(pid_, signal);
}

int RunProgram(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  ChildProcess child;
  if (!child.Start(args, {.quiet_stdout = true, .quiet_stderr = true})) return -1;
  return child.Wait(limit).value_or(-1);
}

}  // namespace test_support
