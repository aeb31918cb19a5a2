#pragma once
// WakeEvent: a handle another thread can make readable to end a wait of
// the thread that owns it (a Poller's wait, an accept wait). Signal may be
// called from any thread; Drain and waiting belong to the owning thread.
//
// The operating-system calls live in wake_event-posix.cc (an eventfd) and
// wake_event-win32.cc (a loopback socket pair).

namespace zklib::inet::socket {

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Makes the handle readable until the next Drain. Thread: any.
  void Signal();
  // Makes it unreadable again.
  void Drain();
  // Waits up to timeout_ms for a Signal; true when one came.
  bool Wait(int timeout_ms);
  // -1 when none could be created: waits then run to their timeouts.
  int Handle() const { return handle_; }

 private:
  int handle_ = -1;
  // The writing end where the system needs a second handle (Windows: a
  // loopback socket pair); -1 otherwise.
  int signal_handle_ = -1;
};

}  // namespace zklib::inet::socket
