#pragma once
// CCustomServerSocket: a named TCP server. An accept thread waits for
// connections and hands them to the data thread through a locked queue; the
// data thread drives every connection in short non-blocking work passes.
//
// Threads:
//  - control thread (the one that owns the server): SetName, SetHost,
//    SetPort, Start, Stop, StartDataThread, destruction. Never call Stop
//    from the server's own threads.
//  - accept thread: the listening socket, CreateClientSocket,
//    OnClientAccepted, the intake of the client queue.
//  - data thread: everything on connected sockets (Run, ProcessClients,
//    OnIdle, the clients' passes), OnDataThreadStart/Stop, CloseAllClients.
//  - any thread: Wake.
//
// Between cycles of up to kRunsPerCycle passes the data thread waits at
// most kMaxCycleWaitMs for one of its connections to become readable (or
// writable while packets wait), or for Wake(); it does not wait at all when
// a pass read data that the next pass has to parse. Whatever finishes work
// for the data thread on another thread (a download, a queued packet) calls
// Wake() so that the reply does not wait for the timeout.
//
// A subclass must call Stop() in its own destructor: the threads call its
// overrides and have to end before its part of the object is destroyed.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zklib/container/lists.h"
#include "zklib/inet/socket/custom_server_client_socket.h"
#include "zklib/inet/socket/custom_work_socket.h"
#include "zklib/sync/lock.h"

namespace zklib::inet::socket {

class CCustomServerSocket : public CCustomWorkSocket {
 public:
  static constexpr int32_t kRunsPerCycle = 5;
  static constexpr uint64_t kCycleBudgetMs = 300;
  static constexpr uint64_t kMaxCycleWaitMs = 20;
  static constexpr int kAcceptWaitMs = 3000;
  static constexpr int kAcceptErrorPauseMs = 1000;
  // The kernel's largest queue: a game opens many connections at once, and
  // with a short queue the ones that do not fit wait for SYN retries (1 s
  // and more) before their greeting.
  static constexpr int kListenBacklog = SOMAXCONN;
  static constexpr int kClientRecvBuffer = 32768;
  // Larger than the receive side on purpose: over loopback one segment is
  // up to 64 KB, so a 32 KB send buffer (64 KB once the kernel doubles it)
  // holds a single segment, and every segment of a large reply would wait
  // for the peer's delayed ACK (about 40 ms per 64 KB).
  static constexpr int kClientSendBuffer = 262144;
  // Name and host keep at most this many UTF-16 units.
  static constexpr size_t kMaxNameUnits = 255;

  CCustomServerSocket();
  // Stops the server, then closes and destroys the connections still held.
  ~CCustomServerSocket() override;

  // A new connection object for an accepted handle, which it takes over
  // (CCustomServerClientSocket's constructor attaches it). Returning null
  // leaves the handle to the caller, which closes it. Accept thread.
  virtual std::unique_ptr<CCustomServerClientSocket> CreateClientSocket(
      int handle, const sockaddr_in* peer) = 0;
  // Destroys a connection; the default lets it go.
  virtual void DestroyClientSocket(std::unique_ptr<CCustomServerClientSocket> client);
  virtual void OnDataThreadStart() {}
  virtual void OnDataThreadStop() {}
  // Accept thread, before the connection is queued.
  virtual void OnClientAccepted(CCustomServerClientSocket* client) { (void)client; }
  // Asked by Start after listening; false fails the start.
  virtual bool CanStartAccept() { return true; }
  virtual void OnStopped() {}
  // Takes in new connections, runs one pass of each (last to first) and
  // destroys those no longer connected.
  virtual void ProcessClients();
  // Closes and destroys every connection, queued or served.
  virtual void CloseAllClients();
  // One data-thread pass: ProcessClients, then OnIdle. The listening socket
  // is never read here.
  void Run() override;

  // UTF-8; cut to kMaxNameUnits UTF-16 units. Call before Start.
  void SetName(std::string_view name);
  void SetHost(std::string_view host);
  void SetPort(int32_t port) { port_ = port; }
  const std::string& GetName() const { return name_; }
  const std::string& GetHost() const { return host_; }
  int32_t GetPort() const { return port_; }

  // Creates, binds and listens, and starts the accept thread. True when the
  // server was already started. After a false result the server still counts
  // as started: call Stop before trying again (with another port).
  bool Start();
  // Ends the accept thread, closes the listening socket, ends the data
  // thread (which closes every connection), then OnStopped. Returns at once
  // on a stopped server.
  void Stop();
  // Starts the data thread unless it is running. A data thread ends with
  // the accept thread, so one started before Start (or before a Stop) has
  // ended; it is collected and a new one started.
  bool StartDataThread();
  // Ends the data thread's current wait. Thread: any, while the server
  // exists.
  void Wake();
  bool IsStopped() const { return stopped_.load() == 1; }

 protected:
  // Main list: the connections being served (data thread); intake: accepted
  // connections not yet taken over. Removing from the main list takes the
  // queue lock (LockedRemoveAt).
  container::CQueueList<CCustomServerClientSocket*>& Clients() { return clients_; }

  int32_t runs_per_cycle_ = kRunsPerCycle;
  uint64_t cycle_budget_ms_ = kCycleBudgetMs;

 private:
  void ServerSocketAcceptThreadRoutine();
  void DataThreadRoutine();
  // Waits up to timeout_ms for a connection's readiness or Wake(); returns
  // at once when a connection has data waiting to be parsed.
  void WaitForWork(int timeout_ms);

  std::string name_;
  std::string host_ = "0.0.0.0";
  int32_t port_ = 0;
  std::thread accept_thread_;
  std::thread data_thread_;
  sync::lock::CCSLock clients_lock_;
  container::CQueueList<CCustomServerClientSocket*> clients_;
  std::atomic<int32_t> stopped_{1};
  std::atomic<int32_t> accept_finished_{1};
  std::atomic<bool> data_thread_ended_{false};
  // eventfds: Stop -> accept thread, Wake() -> data thread (-1 when they
  // could not be created; the waits then run to their timeouts).
  int accept_wake_fd_ = -1;
  int data_wake_fd_ = -1;
  std::vector<pollfd> poll_fds_;  // data thread
};

}  // namespace zklib::inet::socket
