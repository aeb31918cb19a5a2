/*
 * Keeps the poll records in a vector built by Add, so each index Add returns stays valid for
 * Readable until Clear. Wait hands the whole vector to poll.
 */
#include <poll.h>

#include <cerrno>
#include <vector>

#include "zklib/inet/socket/poller.h"

namespace zklib::inet::socket {

struct Poller::Impl {
  std::vector<pollfd> fds;
};

Poller::Poller() : impl_(std::make_unique<Impl>()) {}

Poller::~Poller() = default;

void Poller::Clear() {
  impl_->fds.clear();
}

size_t Poller::Add(int handle, bool read, bool write) {
  short events = 0;
  if (read) events |= POLLIN;
  if (write) events |= POLLOUT;
  impl_->fds.push_back({handle, events, 0});
  return impl_->fds.size() - 1;
}

int Poller::Wait(int timeout_ms) {
  for (;;) {
    const int ready = ::poll(impl_->fds.data(), static_cast<nfds_t>(impl_->fds.size()), timeout_ms);
    if (ready >= 0) return ready;
    // Any failure other than EINTR is reported as a timeout: 0 ready.
    if (errno != EINTR) return 0;
    // Interrupted: only looking again, so that a signal cannot stretch the wait.
    timeout_ms = 0;
  }
}

bool Poller::Readable(size_t index) const {
  // Hang-up and error count as readable, so the caller's read finds the end or the failure. An
  // index past the set is false.
  return index < impl_->fds.size() &&
         (impl_->fds[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace zklib::inet::socket
