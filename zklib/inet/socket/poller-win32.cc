/*
 * The same Poller over WSAPoll. The records are kept in a vector of WSAPOLLFD, whose indexes Add
 * returns for Readable.
 */
#include <winsock2.h>

#include <vector>

#include "zklib/inet/socket/poller.h"

namespace zklib::inet::socket {

struct Poller::Impl {
  std::vector<WSAPOLLFD> fds;
};

Poller::Poller() : impl_(std::make_unique<Impl>()) {}

Poller::~Poller() = default;

void Poller::Clear() {
  impl_->fds.clear();
}

size_t Poller::Add(int handle, bool read, bool write) {
  SHORT events = 0;
  if (read) events |= POLLIN;
  if (write) events |= POLLOUT;
  // A negative handle is stored as INVALID_SOCKET.
  impl_->fds.push_back({handle < 0 ? INVALID_SOCKET : static_cast<SOCKET>(handle), events, 0});
  return impl_->fds.size() - 1;
}

int Poller::Wait(int timeout_ms) {
  // WSAPoll refuses an empty set; the wait still takes its time.
  if (impl_->fds.empty()) {
    ::Sleep(timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    return 0;
  }
  const int ready = ::WSAPoll(impl_->fds.data(), static_cast<ULONG>(impl_->fds.size()), timeout_ms);
  // A failure, a negative result, reports 0, the same as a timeout.
  return ready > 0 ? ready : 0;
}

bool Poller::Readable(size_t index) const {
  return index < impl_->fds.size() &&
         (impl_->fds[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace zklib::inet::socket
