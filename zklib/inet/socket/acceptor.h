#pragma once
// Acceptor: the listening socket of a server and the thread that accepts
// connections on it. Each accepted handle goes to the accept callback, on
// the accept thread, which takes it over.
//
// Threads: Listen, Start and Stop belong to the server's control thread;
// the accept callback runs on the accept thread. Stop wakes the thread
// (WakeEvent) instead of waiting out its accept wait.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "zklib/inet/socket/custom_socket.h"
#include "zklib/inet/socket/socket_headers.h"
#include "zklib/inet/socket/wake_event.h"

namespace zklib::inet::socket {

class Acceptor {
 public:
  static constexpr int kAcceptWaitMs = 3000;
  static constexpr int kAcceptErrorPauseMs = 1000;

  // Takes `handle` (it closes it when it does not keep it).
  using AcceptCallback = std::function<void(int handle, const sockaddr_in& peer)>;
  // Runs on the accept thread as it ends (after an error or Stop).
  using EndCallback = std::function<void()>;

  Acceptor() = default;
  ~Acceptor();
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  // Creates, binds and listens; logs a failure with the server's `name`
  // and returns false (the socket stays until Stop).
  bool Listen(const std::string& name, const std::string& host, int port, int backlog);
  // Starts the accept thread; false (logged) when it could not be created.
  bool Start(const std::string& name, AcceptCallback on_accept, EndCallback on_end);
  // Ends the accept thread (woken at once) and closes the listening socket.
  void Stop();
  // True while the accept thread has not ended. Thread: any.
  bool IsAccepting() const { return accepting_.load(); }

  const CCustomSocket& Socket() const { return socket_; }

 private:
  void AcceptThreadRoutine(AcceptCallback on_accept, EndCallback on_end);

  CCustomSocket socket_;
  WakeEvent wake_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> accepting_{false};
};

}  // namespace zklib::inet::socket
