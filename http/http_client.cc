#include "http/http_client.h"

#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "http/cache_file_writer.h"
#include "http/curl_handles.h"
#include "zklib/log.h"
#include "zklib/sync/lock.h"
#include "zklib/tick.h"

namespace http_detail {
namespace {

// Longest waits of the network thread: with transfers running, and idle.
// Both are only upper bounds: AddRequest and Stop wake the thread at once,
// and libcurl's own timers shorten the wait, so an idle client need not
// wake up to look for work.
constexpr int kActiveWaitMs = 100;
constexpr int kIdleWaitMs = 1000;
// Longest wait of the file writer for work; new work and Stop wake it.
constexpr auto kWriterWait = std::chrono::milliseconds(5000);
// While transfers run, the file writer leaves bodies queued, so that a burst
// of downloads does not share the processor with their storing: it writes
// once no transfer has run for a short while, once this much is queued, or
// once the queue has waited this long. Requests for a body that waits are
// answered from memory meanwhile (the file server keeps its copy).
constexpr size_t kDeferredWriteBytes = 32 * 1024 * 1024;
constexpr auto kDeferredWriteWait = std::chrono::milliseconds(2000);
// Transfers pause briefly between the requests of one burst.
constexpr auto kQuietBeforeWrite = std::chrono::milliseconds(50);
// How many nice levels the file writer stands below the process.
constexpr int kWriterNice = 10;

constexpr long kDnsCacheLifetimeS = 259200;  // 3 days
// libcurl 7.88 follows redirects without limit; a loop would otherwise run
// until the transfer's time is up.
constexpr long kMaxRedirects = 30;
constexpr const char* kAllowedProtocols = "http,https";
// Open connections kept for reuse (libcurl's own limit at full load).
constexpr long kKeptConnections = 4L * CCurlHttpClient::kMaxTransfers;
// Receive buffer of a transfer: a typical resource with its head arrives
// in one read (libcurl's default is 16 KiB).
constexpr long kReceiveBufferBytes = 64 * 1024;
// Most memory taken ahead for a body on the strength of its announced
// length.
constexpr curl_off_t kMaxReservedBody = 64 * 1024 * 1024;

// Lowers the calling thread's scheduling priority by `steps` nice levels
// (Linux schedules threads one by one); nothing happens where that fails.
void LowerThreadPriority(int steps) {
  const auto thread = static_cast<id_t>(::gettid());
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, thread, std::min(current + steps, 19));
}

// CCSLock as a BasicLockable, for condition_variable_any.
class LockableRef {
 public:
  explicit LockableRef(zklib::sync::lock::CCSLock& lock) : lock_(lock) {}
  void lock() { lock_.Lock(); }
  void unlock() { lock_.Unlock(); }

 private:
  zklib::sync::lock::CCSLock& lock_;
};

int ReportProgress(void* data, curl_off_t download_total, curl_off_t downloaded,
                   curl_off_t upload_total, curl_off_t uploaded) {
  auto* request = static_cast<CCurlHttpRequest*>(data);
  return request->GetProgressCallback()(download_total, downloaded, upload_total, uploaded);
}

// Balances libcurl's global initialisation (reference counted by libcurl).
class GlobalInit {
 public:
  GlobalInit() : ok_(curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK) {}
  ~GlobalInit() {
    if (ok_) curl_global_cleanup();
  }
  GlobalInit(const GlobalInit&) = delete;
  GlobalInit& operator=(const GlobalInit&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace

// A pooled transfer handle with its own error buffer, so that a failure's
// text always belongs to that transfer.
struct PooledHandle {
  EasyPtr easy;
  char error[CURL_ERROR_SIZE] = {};
  // The response the running transfer writes into.
  CCurlHttpResponse* response = nullptr;
};

namespace {

size_t AppendToBody(char* data, size_t size, size_t count, void* target) {
  const size_t bytes = size * count;
  auto& handle = *static_cast<PooledHandle*>(target);
  auto& body = handle.response->MutableBody();
  try {
    if (body.empty()) {
      // The announced length, when there is one, is taken at once, so the
      // body is not copied again as it grows. A length beyond reason is
      // not trusted with memory before the data shows up.
      curl_off_t length = -1;
      if (curl_easy_getinfo(handle.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
              CURLE_OK &&
          length > 0 && length <= kMaxReservedBody) {
        body.reserve(static_cast<size_t>(length));
      }
    }
    body.insert(body.end(), data, data + bytes);
  } catch (...) {
    return 0;  // out of memory: libcurl ends the transfer with a write error
  }
  return bytes;
}

}  // namespace

struct ActiveTransfer {
  std::unique_ptr<PooledHandle> handle;
  SlistPtr headers;
  std::unique_ptr<CCurlHttpResponse> response;
};

// Everything libcurl: created by the constructor, used by the network thread
// only while it runs, released by Stop(). Members are destroyed in reverse
// order: transfers, then the multi and share handles, then the global state.
class ClientState {
 public:
  GlobalInit global;
  SharePtr share;
  MultiPtr multi;
  std::vector<std::unique_ptr<PooledHandle>> pool;
  std::vector<ActiveTransfer> active;
};

namespace {

// The options every transfer handle carries, at creation and after each
// reset.
CURLcode ApplyCommonOptions(PooledHandle& handle, CURLSH* share,
                            const CCurlHttpClient::Options& o) {
  CURL* easy = handle.easy.get();
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_ERRORBUFFER, handle.error);
  set(CURLOPT_TIMEOUT, static_cast<long>(o.transfer_timeout_s));
  // libcurl has had no process-wide DNS cache since 7.62; the share handle
  // below is the only DNS cache.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_AUTOREFERER, 1L);
  set(CURLOPT_SHARE, share);
  set(CURLOPT_DNS_CACHE_TIMEOUT, kDnsCacheLifetimeS);
  set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  // Ignore proxies from the environment: every transfer goes direct.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  return rc;
}

// Back to a clean state before the handle returns to the pool: no proxy, no
// cookie, no range, body wanted, verbose off (curl_easy_reset clears all of
// that and keeps live connections and the DNS cache).
void ResetHandle(PooledHandle& handle, CURLSH* share, const CCurlHttpClient::Options& o) {
  curl_easy_reset(handle.easy.get());
  ApplyCommonOptions(handle, share, o);
  handle.error[0] = '\0';
  handle.response = nullptr;
}

bool AppendHeader(SlistPtr& list, const char* line) {
  curl_slist* head = curl_slist_append(list.get(), line);
  if (!head) return false;  // the list is left as it was
  (void)list.release();
  list.reset(head);
  return true;
}

CURLcode SetupGet(ActiveTransfer& t, const CCurlHttpClient::Options& o) {
  CURL* easy = t.handle->easy.get();
  CCurlHttpRequest& request = *t.response->Request();
  for (const auto& line : request.Headers()) {
    if (!AppendHeader(t.headers, line.c_str())) return CURLE_OUT_OF_MEMORY;
  }
  for (const char* line : {"Connection: keep-alive", "Keep-alive: 300"}) {
    if (!AppendHeader(t.headers, line)) return CURLE_OUT_OF_MEMORY;
  }

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  set(CURLOPT_HTTPHEADER, t.headers.get());
  set(CURLOPT_URL, request.Url().c_str());
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_WRITEFUNCTION, &AppendToBody);
  set(CURLOPT_POST, 0L);
  set(CURLOPT_AUTOREFERER, 1L);
  set(CURLOPT_WRITEDATA, t.handle.get());
  set(CURLOPT_TIMEOUT, static_cast<long>(o.transfer_timeout_s));
  set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.connect_timeout_s));
  // Replaces the transfer timeout above: a GET takes at most this long.
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(o.get_timeout_ms));
  return rc;
}

CURLcode SetupPost(ActiveTransfer& t) {
  CURL* easy = t.handle->easy.get();
  CCurlHttpRequest& request = *t.response->Request();
  for (const auto& line : request.Headers()) {
    if (!AppendHeader(t.headers, line.c_str())) return CURLE_OUT_OF_MEMORY;
  }

  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy, option, value);
  };
  if (t.headers) set(CURLOPT_HTTPHEADER, t.headers.get());
  set(CURLOPT_URL, request.Url().c_str());
  set(CURLOPT_WRITEFUNCTION, &AppendToBody);
  set(CURLOPT_WRITEDATA, t.handle.get());
  set(CURLOPT_POST, 1L);
  const auto& body = request.PostBody();
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // Never null: libcurl would read the body from stdin instead.
  set(CURLOPT_POSTFIELDS, body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
  set(CURLOPT_FOLLOWLOCATION, 1L);
  if (request.GetProgressCallback()) {
    set(CURLOPT_XFERINFOFUNCTION, &ReportProgress);
    set(CURLOPT_XFERINFODATA, &request);
    set(CURLOPT_NOPROGRESS, 0L);
  } else {
    set(CURLOPT_NOPROGRESS, 1L);
  }
  return rc;
}

std::string ErrorText(const char* buffer, CURLcode code) {
  if (buffer[0] != '\0') return buffer;
  return code == CURLE_OK ? std::string() : curl_easy_strerror(code);
}

}  // namespace
}  // namespace http_detail

using http_detail::ActiveTransfer;
using http_detail::ClientState;
using http_detail::PooledHandle;

class CCurlHttpClient::Impl {
 public:
  explicit Impl(Options options);
  ~Impl() { Shutdown(); }

  bool IsReady() const { return state_ != nullptr; }
  bool Start();
  int32_t AddRequest(std::unique_ptr<CCurlHttpRequest>& request);
  int32_t AddRequests(std::vector<std::unique_ptr<CCurlHttpRequest>>& requests);
  void DispatchCompleted();
  void SetCompletionNotifier(CompletionNotifier notifier);
  // Owning thread: stops both threads and releases everything, once.
  void Shutdown();
  const Options& options() const { return options_; }

 private:
  // Network thread.
  void NetworkThread();
  bool StartPending();
  bool CanStartMore();
  // Finishes a transfer; a response for the completed list is added to
  // `done`, which the caller queues in one go.
  void CompleteTransfer(void* easy, int result,
                        std::vector<std::unique_ptr<CCurlHttpResponse>>& done);
  void QueueCompleted(std::vector<std::unique_ptr<CCurlHttpResponse>>& responses);
  void NotifyCompleted();

  // File writer thread.
  void WriterThread();
  void StoreBody(const CCurlHttpResponse& response);

  void ReleaseAll();
  // Network thread: tells the file writer whether transfers are running.
  void NoteTransfersBusy(bool busy);
  // File writer, under write_lock_ with bodies queued: how long they may
  // still wait; zero when the next one is to be written now.
  std::chrono::steady_clock::duration WriteDelay() const;

  Options options_;
  // Set until the set-up succeeded, and from Stop() on.
  std::atomic<bool> stopping_{true};
  std::atomic<bool> started_{false};
  bool released_ = false;  // owning thread only

  std::unique_ptr<ClientState> state_;

  zklib::sync::lock::CCSLock pending_lock_;
  std::deque<std::unique_ptr<CCurlHttpRequest>> pending_;

  zklib::sync::lock::CCSLock completed_lock_;
  std::vector<std::unique_ptr<CCurlHttpResponse>> completed_;

  zklib::sync::lock::CCSLock write_lock_;
  std::condition_variable_any write_wake_;
  std::deque<std::unique_ptr<CCurlHttpResponse>> write_queue_;
  // Under write_lock_: the bodies' bytes in write_queue_, and when the
  // queue's first entry came.
  size_t write_queue_bytes_ = 0;
  std::chrono::steady_clock::time_point write_queue_since_;
  // Transfers are running, and when they last stopped (steady clock
  // ticks); set by the network thread, read by the file writer.
  std::atomic<bool> transfers_busy_{false};
  std::atomic<std::chrono::steady_clock::rep> idle_since_{0};

  std::mutex notifier_mutex_;
  CompletionNotifier notifier_;

  std::thread network_thread_;
  std::thread writer_thread_;
};

CCurlHttpClient::Impl::Impl(Options options) : options_(std::move(options)) {
  auto state = std::make_unique<ClientState>();
  if (!state->global.ok()) return;
  state->share.reset(curl_share_init());
  if (!state->share ||
      curl_share_setopt(state->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK) {
    return;
  }
  for (int i = 0; i < kMaxTransfers; ++i) {
    auto handle = std::make_unique<PooledHandle>();
    handle->easy.reset(curl_easy_init());
    if (!handle->easy ||
        http_detail::ApplyCommonOptions(*handle, state->share.get(), options_) != CURLE_OK) {
      return;
    }
    state->pool.push_back(std::move(handle));
  }
  state->multi.reset(curl_multi_init());
  if (!state->multi) return;
  // libcurl sizes its cache of open connections by the transfers running
  // right now, so as transfers finish it would close connections that the
  // next ones need again. A fixed size keeps them.
  if (curl_multi_setopt(state->multi.get(), CURLMOPT_MAXCONNECTS, http_detail::kKeptConnections) !=
      CURLM_OK)
    return;
  state_ = std::move(state);
  stopping_.store(false);
}

bool CCurlHttpClient::Impl::Start() {
  if (released_ || !state_ || started_.load()) return false;
  try {
    network_thread_ = std::thread(&Impl::NetworkThread, this);
    writer_thread_ = std::thread(&Impl::WriterThread, this);
  } catch (const std::system_error& e) {
    zklib::LogMessage(zklib::kLogError, "HTTP client threads not started: %s", e.what());
    Shutdown();
    return false;
  }
  started_.store(true);
  return true;
}

int32_t CCurlHttpClient::Impl::AddRequest(std::unique_ptr<CCurlHttpRequest>& request) {
  if (!request) return -1;
  std::vector<std::unique_ptr<CCurlHttpRequest>> one;
  one.push_back(std::move(request));
  const int32_t result = AddRequests(one);
  if (result != 0) request = std::move(one.front());
  return result;
}

int32_t CCurlHttpClient::Impl::AddRequests(
    std::vector<std::unique_ptr<CCurlHttpRequest>>& requests) {
  if (std::any_of(requests.begin(), requests.end(), [](const auto& r) { return !r; })) return -1;
  if (requests.empty()) return 0;
  // The stop flag is set under this lock, so no wake-up reaches a multi
  // handle that Stop() is cleaning up. A client whose set-up failed is
  // stopping from the start.
  zklib::sync::lock::LockGuard guard(pending_lock_);
  if (stopping_.load()) return 1;
  // The network thread takes what is pending when it wakes (or as handles
  // come free), so only requests that find the list empty need to wake it.
  const bool first = pending_.empty();
  for (auto& request : requests) pending_.push_back(std::move(request));
  requests.clear();
  if (first) curl_multi_wakeup(state_->multi.get());
  return 0;
}

void CCurlHttpClient::Impl::SetCompletionNotifier(CompletionNotifier notifier) {
  {
    std::lock_guard<std::mutex> guard(notifier_mutex_);
    notifier_ = std::move(notifier);
  }
  // Responses already waiting were announced to the previous notifier (if
  // any); the new one hears of them now, since completions arriving behind
  // them are not announced.
  bool waiting = false;
  {
    zklib::sync::lock::LockGuard guard(completed_lock_);
    waiting = !completed_.empty();
  }
  if (waiting) NotifyCompleted();
}

void CCurlHttpClient::Impl::NotifyCompleted() {
  std::lock_guard<std::mutex> guard(notifier_mutex_);
  if (notifier_) notifier_();
}

void CCurlHttpClient::Impl::QueueCompleted(
    std::vector<std::unique_ptr<CCurlHttpResponse>>& responses) {
  if (responses.empty()) return;
  bool first = false;
  {
    zklib::sync::lock::LockGuard guard(completed_lock_);
    first = completed_.empty();
    for (auto& response : responses) completed_.push_back(std::move(response));
  }
  responses.clear();
  // One wake-up per batch: until the dispatcher has taken the list, the
  // wake-up for its first response covers those behind it.
  if (first) NotifyCompleted();
}

bool CCurlHttpClient::Impl::StartPending() {
  ClientState& s = *state_;
  std::vector<std::unique_ptr<CCurlHttpRequest>> taken;
  {
    zklib::sync::lock::LockGuard guard(pending_lock_);
    const size_t n = std::min(s.pool.size(), pending_.size());
    for (size_t i = 0; i < n; ++i) {
      taken.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }
  }

  std::vector<std::unique_ptr<CCurlHttpResponse>> failed;
  for (auto& request : taken) {
    ActiveTransfer t;
    t.response = std::make_unique<CCurlHttpResponse>(std::move(request));
    t.handle = std::move(s.pool.back());
    s.pool.pop_back();
    t.handle->error[0] = '\0';
    t.handle->response = t.response.get();

    const int32_t method = t.response->Request()->Method();
    CURLcode rc = CURLE_OK;
    if (method == CCurlHttpRequest::kMethodGet) {
      rc = http_detail::SetupGet(t, options_);
    } else if (method == CCurlHttpRequest::kMethodPost) {
      rc = http_detail::SetupPost(t);
    }
    const bool ready =
        (method == CCurlHttpRequest::kMethodGet || method == CCurlHttpRequest::kMethodPost) &&
        rc == CURLE_OK && curl_multi_add_handle(s.multi.get(), t.handle->easy.get()) == CURLM_OK;
    if (ready) {
      s.active.push_back(std::move(t));
      continue;
    }

    t.headers.reset();
    zklib::LogMessage(zklib::kLogError, "fail %s", t.response->Request()->Url().c_str());
    t.response->SetErrorText(rc != CURLE_OK ? http_detail::ErrorText(t.handle->error, rc)
                                            : std::string("unsupported request method"));
    http_detail::ResetHandle(*t.handle, s.share.get(), options_);
    s.pool.push_back(std::move(t.handle));
    failed.push_back(std::move(t.response));
  }
  QueueCompleted(failed);
  return !s.active.empty();
}

void CCurlHttpClient::Impl::CompleteTransfer(
    void* easy, int code_in, std::vector<std::unique_ptr<CCurlHttpResponse>>& done) {
  const auto result = static_cast<CURLcode>(code_in);
  ClientState& s = *state_;
  auto it = std::find_if(s.active.begin(), s.active.end(),
                         [easy](const ActiveTransfer& t) { return t.handle->easy.get() == easy; });
  if (it == s.active.end()) return;
  ActiveTransfer t = std::move(*it);
  s.active.erase(it);

  long code = 0;
  const bool have_code = curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK;
  CCurlHttpResponse& response = *t.response;
  if (result == CURLE_OK && have_code && code == 200) {
    response.SetSuccess(true);
  } else {
    response.SetSuccess(false);
    response.SetErrorText(http_detail::ErrorText(t.handle->error, result));
  }
  response.SetStatusCode(have_code ? static_cast<int32_t>(code) : 0);

  curl_multi_remove_handle(s.multi.get(), easy);
  t.headers.reset();  // after removal: libcurl may still read it until then
  http_detail::ResetHandle(*t.handle, s.share.get(), options_);
  s.pool.push_back(std::move(t.handle));

  CCurlHttpRequest& request = *response.Request();
  if (request.ImmediateCallback()) {
    if (request.GetCallback()) request.GetCallback()(response);
    return;  // the response and its request go with `t`
  }
  done.push_back(std::move(t.response));
}

bool CCurlHttpClient::Impl::CanStartMore() {
  if (state_->pool.empty()) return false;
  zklib::sync::lock::LockGuard guard(pending_lock_);
  return !pending_.empty();
}

void CCurlHttpClient::Impl::NetworkThread() {
  ClientState& s = *state_;
  std::vector<std::unique_ptr<CCurlHttpResponse>> done;

  while (!stopping_.load()) {
    const bool busy = StartPending();
    if (busy) {
      int running = 0;
      curl_multi_perform(s.multi.get(), &running);
      int left = 0;
      // The transfers that this round finished reach the dispatcher together.
      while (CURLMsg* message = curl_multi_info_read(s.multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) {
          CompleteTransfer(message->easy_handle, message->data.result, done);
        }
      }
      QueueCompleted(done);
      if (stopping_.load()) break;
    }
    // A finished transfer freed a handle for a waiting request, or requests
    // that could not be set up left their handles to the ones behind them
    // (whose arrival woke nobody).
    if (CanStartMore()) continue;
    NoteTransfersBusy(!s.active.empty());
    // Returns early on socket activity, libcurl's own timers, or a wake-up
    // from AddRequest() or Stop().
    curl_multi_poll(s.multi.get(), nullptr, 0,
                    busy ? http_detail::kActiveWaitMs : http_detail::kIdleWaitMs, nullptr);
  }

  // Transfers still active are released by Stop().
}

void CCurlHttpClient::Impl::NoteTransfersBusy(bool busy) {
  if (transfers_busy_.load(std::memory_order_relaxed) == busy) return;
  if (!busy) idle_since_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  transfers_busy_.store(busy);
}

void CCurlHttpClient::Impl::DispatchCompleted() {
  if (stopping_.load() || !started_.load()) return;
  const uint64_t start = zklib::GetTick64();
  std::vector<std::unique_ptr<CCurlHttpResponse>> local;
  {
    zklib::sync::lock::LockGuard guard(completed_lock_);
    if (completed_.empty()) return;
    local.swap(completed_);
  }

  for (auto& response : local) {
    CCurlHttpRequest& request = *response->Request();
    if (request.GetCallback()) request.GetCallback()(*response);
  }

  bool queued = false;
  {
    zklib::sync::lock::LockGuard guard(write_lock_);
    // In the order they completed: a path fetched twice ends with the later body.
    for (auto& response : local) {
      if (response->Request()->SaveToFile() && response->Success()) {
        if (write_queue_.empty()) write_queue_since_ = std::chrono::steady_clock::now();
        write_queue_bytes_ += response->Body().size();
        write_queue_.push_back(std::move(response));
        queued = true;
      }
    }
  }
  if (queued) write_wake_.notify_one();
  local.clear();  // the rest: responses with their requests

  const uint64_t elapsed = zklib::GetTick64() - start;
  if (elapsed > 1)
    zklib::LogMessage(zklib::kLogInfo, "time response=%d", static_cast<int>(elapsed));
}

std::chrono::steady_clock::duration CCurlHttpClient::Impl::WriteDelay() const {
  using std::chrono::steady_clock;
  if (write_queue_bytes_ >= http_detail::kDeferredWriteBytes) return {};
  const auto now = steady_clock::now();
  const auto oldest_due = write_queue_since_ + http_detail::kDeferredWriteWait;
  if (now >= oldest_due) return {};
  // Transfers that end do not wake the writer: it looks again this often.
  if (transfers_busy_.load())
    return std::min(oldest_due - now, steady_clock::duration(http_detail::kQuietBeforeWrite));
  const auto quiet_due = steady_clock::time_point(steady_clock::duration(idle_since_.load())) +
                         http_detail::kQuietBeforeWrite;
  return std::max(std::min(quiet_due, oldest_due) - now, steady_clock::duration::zero());
}

void CCurlHttpClient::Impl::StoreBody(const CCurlHttpResponse& response) {
  http_detail::StoreCacheFile(options_.cache_writer, response.Request()->SavePath(),
                              response.Body());
}

void CCurlHttpClient::Impl::WriterThread() {
  // Storing is background work: whoever waits for a download has its body
  // already, so the writer yields the processor to the threads that answer.
  http_detail::LowerThreadPriority(http_detail::kWriterNice);
  http_detail::LockableRef lock(write_lock_);
  while (!stopping_.load()) {
    std::unique_ptr<CCurlHttpResponse> response;
    {
      std::unique_lock<http_detail::LockableRef> guard(lock);
      if (write_queue_.empty()) {
        write_wake_.wait_for(guard, http_detail::kWriterWait,
                             [this] { return stopping_.load() || !write_queue_.empty(); });
        continue;
      }
      // Looked at again before each file, so that a new burst of transfers
      // stops the writing.
      if (const auto delay = WriteDelay(); delay > delay.zero()) {
        write_wake_.wait_for(guard, delay, [this] {
          return stopping_.load() || write_queue_bytes_ >= http_detail::kDeferredWriteBytes;
        });
        continue;
      }
      response = std::move(write_queue_.front());
      write_queue_.pop_front();
      write_queue_bytes_ -= response->Body().size();
    }
    StoreBody(*response);
  }

  // What was held back for the transfers is stored before the client goes
  // (the dispatcher adds nothing once stopping): the next start would fetch
  // it again otherwise.
  std::deque<std::unique_ptr<CCurlHttpResponse>> held;
  {
    zklib::sync::lock::LockGuard guard(write_lock_);
    held.swap(write_queue_);
    write_queue_bytes_ = 0;
  }
  for (const auto& response : held) StoreBody(*response);
}

void CCurlHttpClient::Impl::Shutdown() {
  if (released_) return;
  {
    zklib::sync::lock::LockGuard guard(pending_lock_);
    stopping_.store(true);
  }
  if (state_ && state_->multi) curl_multi_wakeup(state_->multi.get());
  {
    // Taking the lock orders the flag before the writer's predicate check.
    zklib::sync::lock::LockGuard guard(write_lock_);
  }
  write_wake_.notify_all();

  // Both threads were woken and notice the flag at once; joining stays
  // unconditional so that no thread can outlive what it uses.
  if (writer_thread_.joinable()) writer_thread_.join();
  if (network_thread_.joinable()) network_thread_.join();
  ReleaseAll();
  released_ = true;
}

void CCurlHttpClient::Impl::ReleaseAll() {
  if (state_) {
    for (auto& t : state_->active) {
      curl_multi_remove_handle(state_->multi.get(), t.handle->easy.get());
    }
    state_.reset();  // transfers, pool, multi, share, then libcurl's global state
  }
  std::deque<std::unique_ptr<CCurlHttpRequest>> pending;
  {
    zklib::sync::lock::LockGuard guard(pending_lock_);
    pending.swap(pending_);
  }
  std::vector<std::unique_ptr<CCurlHttpResponse>> completed;
  {
    zklib::sync::lock::LockGuard guard(completed_lock_);
    completed.swap(completed_);
  }
  std::deque<std::unique_ptr<CCurlHttpResponse>> writes;
  {
    zklib::sync::lock::LockGuard guard(write_lock_);
    writes.swap(write_queue_);
    write_queue_bytes_ = 0;
  }
}

// ---- the public face ----

CCurlHttpClient::CCurlHttpClient() : CCurlHttpClient(Options{}) {}

CCurlHttpClient::CCurlHttpClient(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

CCurlHttpClient::~CCurlHttpClient() = default;

bool CCurlHttpClient::IsReady() const {
  return impl_->IsReady();
}
bool CCurlHttpClient::Start() {
  return impl_->Start();
}
int32_t CCurlHttpClient::AddRequest(std::unique_ptr<CCurlHttpRequest>& request) {
  return impl_->AddRequest(request);
}
int32_t CCurlHttpClient::AddRequests(std::vector<std::unique_ptr<CCurlHttpRequest>>& requests) {
  return impl_->AddRequests(requests);
}
void CCurlHttpClient::DispatchCompleted() {
  impl_->DispatchCompleted();
}
void CCurlHttpClient::SetCompletionNotifier(CompletionNotifier notifier) {
  impl_->SetCompletionNotifier(std::move(notifier));
}
void CCurlHttpClient::Stop() {
  impl_->Shutdown();
}
const CCurlHttpClient::Options& CCurlHttpClient::GetOptions() const {
  return impl_->options();
}
