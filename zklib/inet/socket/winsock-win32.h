#pragma once
// Winsock is started once per process, before the first socket call.

namespace zklib::inet::socket {

// True when Winsock 2.2 is available. Thread: any.
bool StartWinsock();

}  // namespace zklib::inet::socket
