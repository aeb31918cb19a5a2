#pragma once
// Poller: one wait for readiness over a set of socket handles, rebuilt
// before each wait (a server's connections change between passes). Used by
// one thread, the server's data thread.
//
// The operating-system calls live in poller-posix.cc (poll).

#include <cstddef>
#include <memory>

namespace zklib::inet::socket {

class Poller {
 public:
  Poller();
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Forgets the handles of the last wait.
  void Clear();
  // Adds a handle to wait on; returns its index for Readable. A handle
  // with neither wish still reports errors and hang-ups.
  size_t Add(int handle, bool read, bool write);
  // Waits up to timeout_ms (0: only looks) for one of the handles; the
  // number of ready handles, 0 on timeout.
  int Wait(int timeout_ms);
  // Whether the handle at `index` became readable in the last wait, or
  // hung up or failed (a read then tells which).
  bool Readable(size_t index) const;

 private:
  struct Impl;  // the platform's records
  std::unique_ptr<Impl> impl_;
};

}  // namespace zklib::inet::socket
