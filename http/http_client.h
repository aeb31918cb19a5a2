#pragma once
// CCurlHttpClient: the HTTP client, on libcurl's multi interface.
//
// An ordinary object: its user constructs it, starts it, stops it and
// destroys it (in the launcher the application context does, see
// app/app_context.h). Callers queue requests from any thread. One network
// thread runs up to 30 transfers at once over a pool of 30 reusable
// transfer handles. A finished transfer either runs its request's callback
// on the network thread at once (immediate-callback requests; such a
// callback only hands the result over to its owner's thread), or goes on
// the completed list, which the owner of those requests drains on its own
// thread with DispatchCompleted(), woken by the completion notifier.
// Successful bodies marked for saving are written into the resource cache
// by a separate file writer thread.
//
// Only http and https are spoken, for requests and redirects alike.
//
// Threads:
//   - construction, Start(), Stop(), destruction: the owning thread; never
//     from a callback or the completion notifier.
//   - AddRequest(), DispatchCompleted(), SetCompletionNotifier(): any thread.
//   - Callbacks: the DispatchCompleted() caller's thread, or the network
//     thread for immediate-callback requests.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/cache_file_writer.h"
#include "http/http_request.h"
#include "http/http_response.h"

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
    http_detail::CacheWriter cache_writer;
  };

  // Called on the network thread at least whenever a response was put on an
  // empty completed list (the responses that pile up behind it until the
  // next DispatchCompleted() takes them need not be announced again), so
  // that the thread that dispatches can be woken. Must be quick and must not call
  // SetCompletionNotifier.
  using CompletionNotifier = std::function<void()>;

  // Sets libcurl up (transfer handles, DNS share, multi handle); no thread
  // runs yet. When that fails, IsReady() is false and Start() refuses.
  CCurlHttpClient();
  explicit CCurlHttpClient(Options options);
  // Stops the client when it runs.
  ~CCurlHttpClient();
  CCurlHttpClient(const CCurlHttpClient&) = delete;
  CCurlHttpClient& operator=(const CCurlHttpClient&) = delete;

  // libcurl could be set up.
  bool IsReady() const;

  // Starts the network thread and the file writer thread; false when they
  // were started before, the client was stopped, or libcurl is not set up.
  bool Start();

  // Queues a request. Returns 0 and takes the request (`request` is empty
  // afterwards), or non-zero when the client is not ready or is stopping,
  // or the request is null; a refused request stays with the caller.
  int32_t AddRequest(std::unique_ptr<CCurlHttpRequest>& request);
  // Queues several requests in one step (the network thread is woken once):
  // takes them all (`requests` is empty afterwards) and returns 0, or takes
  // none and returns non-zero as AddRequest does (also when one is null).
  int32_t AddRequests(std::vector<std::unique_ptr<CCurlHttpRequest>>& requests);

  // Runs the callbacks of all completed responses on the calling thread, then
  // hands successful responses marked for saving to the file writer and
  // destroys the rest. Does nothing before Start() or once stopping.
  void DispatchCompleted();

  // Replaces the completion notifier (empty = none), and calls the new one
  // when responses are already waiting. Once the replacement is made, the
  // previous notifier is not running and will not be called again; it waits
  // for a notifier call in progress, so do not call it while holding a lock
  // that the notifier takes.
  void SetCompletionNotifier(CompletionNotifier notifier);

  // Ends both threads (they are woken, then joined) and releases every
  // handle, request and response. The object stays and accepts no more
  // requests; its owner destroys it. Idempotent.
  void Stop();

  const Options& GetOptions() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
