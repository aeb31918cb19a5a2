#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "zklib/inet/socket/wake_event.h"

namespace zklib::inet::socket {

// An eventfd is read and written through the same handle.
WakeEvent::WakeEvent()
    : handle_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), signal_handle_(handle_) {}

WakeEvent::~WakeEvent() {
  if (handle_ >= 0) ::close(handle_);
}

void WakeEvent::Signal() {
  if (signal_handle_ < 0) return;
  const uint64_t one = 1;
  if (::write(signal_handle_, &one, sizeof one) < 0) {
    // Only fails when the counter is saturated: a wake-up is pending anyway.
  }
}

void WakeEvent::Drain() {
  if (handle_ < 0) return;
  uint64_t count = 0;
  if (::read(handle_, &count, sizeof count) < 0) {
    // Nothing was pending.
  }
}

bool WakeEvent::Wait(int timeout_ms) {
  pollfd wait{handle_, POLLIN, 0};
  return ::poll(&wait, handle_ >= 0 ? 1 : 0, timeout_ms) > 0;
}

}  // namespace zklib::inet::socket
