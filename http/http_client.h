#pragma once
// CCurlHttpClient: the process's HTTP client, on libcurl's multi interface.
//
// Callers queue requests from any thread. One network thread runs up to 30
// transfers at once over a pool of 30 reusable transfer handles; finished
// transfers become responses that the caller's own thread picks up with
// DispatchCompleted(). Successful bodies marked for saving are written into
// the resource cache by a separate file writer thread.
//
// Only http and https are spoken, for requests and redirects alike.
//
// Threads:
//   - Instance(), Create(), Start(), Stop(): the owning thread (at start-up
//     and exit); never from a callback or the completion notifier.
//   - AddRequest(), DispatchCompleted(), SetCompletionNotifier(): any thread.
//   - Callbacks: the DispatchCompleted() caller's thread, or the network
//     thread for immediate-callback requests.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "http/http_response.h"
#include "zklib/sync/lock.h"

namespace http_detail {
class ClientState;
}

class CCurlHttpClient {
 public:
  // At most this many transfers run at once; the pool holds as many handles.
  static constexpr int kMaxTransfers = 30;

  struct Options {
    int32_t connect_timeout_s = 80;
    int32_t transfer_timeout_s = 80;
    // Total time of one GET; replaces the transfer timeout for GETs.
    int32_t get_timeout_ms = 40000;
    // Stores a body in the cache (http_detail::WriteCacheFile when empty):
    // false when nothing was stored, with an errno value in *error. Runs on
    // the file writer thread; tests use it to see or hold the writes.
    std::function<bool(const std::string& path, std::vector<uint8_t>& body, int* error)>
        cache_writer;
  };

  // Called on the network thread right after a response was put on the
  // completed list, so that a dispatching thread that sleeps between passes
  // can be woken. Must be quick and must not call SetCompletionNotifier.
  using CompletionNotifier = std::function<void()>;

  // The process-wide client, created with the default options when there is
  // none (first call, or after its Stop()); null when creation failed.
  static CCurlHttpClient* Instance();

  // A separate client (tests): null when libcurl could not be set up. The
  // caller owns it; destroying it stops it.
  static std::unique_ptr<CCurlHttpClient> Create(const Options& options);

  virtual ~CCurlHttpClient();
  CCurlHttpClient(const CCurlHttpClient&) = delete;
  CCurlHttpClient& operator=(const CCurlHttpClient&) = delete;

  // Starts the network thread and the file writer thread; false when they
  // were started before (or could not be started).
  bool Start();

  // Queues a request. Returns 0 and takes the request (`request` is empty
  // afterwards), or non-zero when the client is stopping or the request is
  // null; a refused request stays with the caller.
  int32_t AddRequest(std::unique_ptr<CCurlHttpRequest>& request);

  // Runs the callbacks of all completed responses on the calling thread, then
  // hands successful responses marked for saving to the file writer and
  // destroys the rest. Does nothing before Start() or once stopping.
  void DispatchCompleted();

  // Replaces the completion notifier (empty = none). When it returns, the
  // previous notifier is not running and will not be called again; it waits
  // for a notifier call in progress, so do not call it while holding a lock
  // that the notifier takes.
  void SetCompletionNotifier(CompletionNotifier notifier);

  // Ends both threads and releases every handle, request and response. The
  // process-wide client destroys itself: the pointer from Instance() is
  // invalid afterwards. A client that is stopped accepts no requests.
  void Stop();

  const Options& GetOptions() const { return options_; }

 private:
  explicit CCurlHttpClient(const Options& options);

  // Network thread.
  void NetworkThread();
  bool StartPending();
  bool CanStartMore();
  void CompleteTransfer(void* easy, int result);
  void QueueCompleted(std::unique_ptr<CCurlHttpResponse> response);
  void NotifyCompleted();

  // File writer thread.
  void WriterThread();

  // Owning thread: stops both threads and releases everything, once.
  void Shutdown();
  void ReleaseAll();

  Options options_;
  std::atomic<int32_t> stopping_{0};
  std::atomic<int32_t> network_running_{0};
  std::atomic<int32_t> writer_running_{0};
  std::atomic<bool> started_{false};
  bool released_ = false;  // owning thread only

  std::unique_ptr<http_detail::ClientState> state_;

  zklib::sync::lock::CCSLock pending_lock_;
  std::deque<std::unique_ptr<CCurlHttpRequest>> pending_;

  zklib::sync::lock::CCSLock completed_lock_;
  std::vector<std::unique_ptr<CCurlHttpResponse>> completed_;

  zklib::sync::lock::CCSLock write_lock_;
  std::condition_variable_any write_wake_;
  std::vector<std::unique_ptr<CCurlHttpResponse>> write_queue_;

  std::mutex notifier_mutex_;
  CompletionNotifier notifier_;

  std::thread network_thread_;
  std::thread writer_thread_;
};
