#pragma once
// TcpServer: a named TCP server made of an acceptor and the connections it
// owns. The acceptor's thread accepts connections, sets each up and hands
// it to the data thread through a locked queue; the data thread drives
// every connection in short non-blocking work passes. What a connection's
// bytes mean is decided by whoever the new-connection callback gives them
// to (message and close callbacks on the connection, tcp_connection.h).
//
// Threads:
//  - control thread (the one that owns the server): the setters, Start,
//    Stop, StartDataThread, CloseAllConnections, destruction. Never call
//    Stop from the server's own threads.
//  - accept thread: the listening socket, the new-connection callback, the
//    intake of the connection queue.
//  - data thread: every connection after its hand-over, the pass and
//    data-thread callbacks, posted tasks, Connections().
//  - any thread: Wake, Post.
//
// Between cycles of up to kRunsPerCycle passes the data thread waits at
// most kMaxCycleWaitMs for one of its connections to become readable (or
// writable while packets wait), or for Wake(); it does not wait at all when
// a pass read data that the next pass has to parse. A cycle ends early
// after a pass that left no work for the next one (nothing read to parse,
// no reply part-sent): the wait then comes at once instead of empty passes. The wait also tells
// each connection whether its socket became readable, so that a pass does
// not read a socket it already read empty (TcpConnection's readiness).
// SIGPIPE stays blocked on the data thread (sendfile raises it). Whatever finishes work
// for the data thread on another thread (a download, a queued packet) calls
// Wake() so that the reply does not wait for the timeout.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "zklib/inet/socket/acceptor.h"
#include "zklib/inet/socket/poller.h"
#include "zklib/inet/socket/socket_headers.h"
#include "zklib/inet/socket/tcp_connection.h"
#include "zklib/inet/socket/wake_event.h"

namespace zklib::inet::socket {

class TcpServer {
 public:
  static constexpr int32_t kRunsPerCycle = 5;
  static constexpr uint64_t kCycleBudgetMs = 300;
  static constexpr uint64_t kMaxCycleWaitMs = 20;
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
  // For a connection whose queue holds one reply larger than that, while
  // it is the only busy connection: the reply then leaves in one send
  // instead of a wait for room per buffer's worth. With several busy
  // connections the large buffers together cost more than they save.
  static constexpr int kClientLoneReplySendBuffer = 1 << 20;
  // Name and host keep at most this many UTF-16 units.
  static constexpr size_t kMaxNameUnits = 255;

  // Accept thread: a new connection, set up and connected. Set its
  // callbacks and context here; a connection closed by the callback is
  // destroyed instead of served.
  using NewConnectionCallback = std::function<void(TcpConnection&)>;
  using Callback = std::function<void()>;
  using Task = std::function<void()>;

  TcpServer();
  // Stops the server, then closes and destroys the connections still held.
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Callbacks; set them before Start.
  void SetNewConnectionCallback(NewConnectionCallback callback) {
    on_new_connection_ = std::move(callback);
  }
  // Data thread, once per pass after the posted tasks and before the
  // connections' passes, so that what it queues on a connection leaves in
  // the same pass.
  void SetPassCallback(Callback callback) { on_pass_ = std::move(callback); }
  // Data thread, once per pass after the connections' passes: work they
  // gave rise to can be handed on in one batch.
  void SetPassEndCallback(Callback callback) { on_pass_end_ = std::move(callback); }
  // Data thread, as it starts and before it closes the connections.
  void SetDataThreadCallbacks(Callback on_start, Callback on_stop) {
    on_data_thread_start_ = std::move(on_start);
    on_data_thread_stop_ = std::move(on_stop);
  }
  // Control thread, at the end of a Stop that stopped the server.
  void SetStoppedCallback(Callback callback) { on_stopped_ = std::move(callback); }
  // How long a connection that ended is kept before it is destroyed; 0, the
  // default, destroys it in the pass that sees it end. A kept connection
  // has released its buffers and packets and gets no more passes: the
  // passes' cost stays that of the connections being served, however many
  // ended lately.
  void SetDisconnectedRetention(uint64_t ms) { disconnected_retention_ms_ = ms; }

  // UTF-8; cut to kMaxNameUnits UTF-16 units. Call before Start.
  void SetName(std::string_view name);
  void SetHost(std::string_view host);
  void SetPort(int32_t port) { port_ = port; }
  const std::string& GetName() const { return name_; }
  const std::string& GetHost() const { return host_; }
  int32_t GetPort() const { return port_; }
  // The port actually bound (the chosen one for port 0).
  int GetLocalPort() const { return acceptor_.Socket().GetLocalPort(); }
  int ListenHandle() const { return acceptor_.Socket().GetHandle(); }

  // Creates, binds and listens, and starts the accept thread. True when the
  // server was already started. After a false result the server still counts
  // as started: call Stop before trying again (with another port).
  bool Start();
  // Ends the accept thread, closes the listening socket, ends the data
  // thread (which closes every connection), then the stopped callback.
  // Returns at once on a stopped server.
  void Stop();
  // Starts the data thread unless it is running. A data thread ends with
  // the accept thread, so one started before Start (or before a Stop) has
  // ended; it is collected and a new one started.
  bool StartDataThread();
  // Ends the data thread's current wait. Thread: any, while the server
  // exists.
  void Wake();
  // Runs `task` on the data thread in its next pass. Tasks still waiting
  // when the server is destroyed are dropped. Thread: any.
  void Post(Task task);
  bool IsStopped() const { return stopped_.load() == 1; }

  // Closes and destroys every connection, queued or served. Control thread
  // with no data thread running, or the data thread.
  void CloseAllConnections();

  // The connections being served (one that ended since the last pass
  // stays until the next). Data thread.
  const std::vector<std::unique_ptr<TcpConnection>>& Connections() const { return connections_; }
  // True when a connection read or had packets waiting in the last pass.
  // Data thread.
  bool BusyInLastPass() const { return busy_connections_ > 0; }

 private:
  // Accept thread: sets up an accepted handle and queues the connection.
  void OnAccepted(int handle, const sockaddr_in& peer);
  void DataThreadRoutine();
  // One data-thread pass: the posted tasks, the pass callback, the
  // connections, the pass-end callback. The listening socket is never read here. True when the next
  // pass has work without waiting: data read to parse, a reply part-sent
  // that the socket was still taking, or tasks that ran.
  bool RunPass();
  // Takes in new connections, runs one pass of each (last to first) and
  // sets aside those that ended, destroying those kept past the retention
  // time; true as for RunPass.
  bool ProcessConnections();
  // True when there were tasks.
  bool RunPostedTasks();
  // Waits up to timeout_ms for a connection's readiness or Wake(); returns
  // at once when a connection has data waiting to be parsed.
  void WaitForWork(int timeout_ms);

  std::string name_;
  std::string host_ = "0.0.0.0";
  int32_t port_ = 0;
  NewConnectionCallback on_new_connection_;
  Callback on_pass_;
  Callback on_pass_end_;
  Callback on_data_thread_start_;
  Callback on_data_thread_stop_;
  Callback on_stopped_;
  uint64_t disconnected_retention_ms_ = 0;

  Acceptor acceptor_;
  std::thread data_thread_;
  std::atomic<int32_t> stopped_{1};
  std::atomic<bool> data_thread_ended_{false};
  WakeEvent data_wake_;

  // Accepted connections not yet taken over by the data thread, and posted
  // tasks; each under its lock.
  std::mutex intake_mutex_;
  std::vector<std::unique_ptr<TcpConnection>> intake_;
  std::atomic<bool> intake_waiting_{false};
  std::mutex tasks_mutex_;
  std::vector<Task> tasks_;
  std::vector<Task> running_tasks_;  // data thread

  // Data thread.
  std::vector<std::unique_ptr<TcpConnection>> connections_;
  // Connections that ended, in the order they were found ended, until the
  // retention time is over.
  std::deque<std::unique_ptr<TcpConnection>> ended_;
  // Connections that read or had replies queued in the last pass.
  size_t busy_connections_ = 0;
  Poller poller_;
  // The connections of the last wait with their poller indexes.
  std::vector<std::pair<TcpConnection*, size_t>> polled_;
};

}  // namespace zklib::inet::socket
