// CCurlHttpClient on Windows: WinHTTP's synchronous calls, one transfer per
// worker thread, behind the same interface as the libcurl client
// (http_client.cc).
//
// Why worker threads and not WinHTTP's asynchronous mode: the synchronous
// calls read in order like the libcurl callbacks do, with no completion
// state machine, and the client needs its own threads anyway (callbacks,
// the notifier and the cache writer run on them). Neither mode lets Stop()
// interrupt a call that waits for a silent server under Wine (closing the
// handle takes effect only when the server answers or the call's timeout
// ends), so a stopped client abandons such transfers instead of waiting:
// each worker holds the state it touches (Shared) through a shared_ptr,
// and once the client stops it finishes its current call, drops the
// response without running a callback, and ends. The file writer thread is
// joined as in the libcurl client.

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "http/cache_file_writer.h"
#include "http/http_client.h"
#include "zklib/log.h"
#include "zklib/os/file.h"
#include "zklib/os/wide-win32.h"
#include "zklib/tick.h"

namespace http_detail {
namespace {

// Longest wait of the file writer for work; new work and Stop wake it.
constexpr auto kWriterWait = std::chrono::milliseconds(5000);
// An idle worker ends after this long without work.
constexpr auto kWorkerIdle = std::chrono::seconds(30);
// As in the libcurl client: a redirect loop ends here.
constexpr DWORD kMaxRedirects = 30;
// POST bodies go out in pieces of this size, with a progress report after
// each.
constexpr size_t kPostChunk = 64 * 1024;

struct HandleCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The texts the libcurl client gives for the same failures, so logs and
// callers read alike on both systems.
std::string WinHttpErrorText(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what Wine's WinHTTP reports instead
      return "Operation timed out";
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return "Could not connect to server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return "Connection lost";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "Could not resolve host";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return "Unsupported protocol or malformed URL";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "Redirect refused";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "Invalid server response";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS connection failed";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "Transfer cancelled";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Out of memory";
    default:
      // Wine's WinHTTP passes Winsock codes through.
      if (code >= WSABASEERR && code < WSABASEERR + 2000) {
        std::string text = zklib::os::ErrorText(static_cast<int>(code));
        if (!text.empty()) return text;
      }
      return "WinHTTP error " + std::to_string(code);
  }
}

// The time left of a transfer's total, at least 1 ms (0 would mean no limit
// to WinHTTP).
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  return static_cast<int>(std::clamp<long long>(left, 1, INT32_MAX));
}

}  // namespace

// What the worker threads share with the client. A worker keeps it alive
// while it runs, so a client that was stopped and destroyed while a
// transfer was still waiting for its server leaves nothing dangling.
struct Shared {
  explicit Shared(CCurlHttpClient::Options o) : options(std::move(o)) {}

  const CCurlHttpClient::Options options;
  Handle session;

  std::mutex mutex;  // everything below, except the notifier and callbacks
  std::condition_variable work;
  bool stopping = true;  // until the set-up succeeded, and from Stop() on
  std::deque<std::unique_ptr<CCurlHttpRequest>> pending;
  std::vector<std::unique_ptr<CCurlHttpResponse>> completed;
  int workers = 0;       // running worker threads
  int idle_workers = 0;  // of those, waiting for work

  std::mutex notifier_mutex;
  CCurlHttpClient::CompletionNotifier notifier;
  // Held while a worker hands a response over (an immediate callback, or
  // the completed list and the notifier): Stop() takes it once after
  // setting `stopping`, so no callback or notifier runs after it returns.
  std::mutex handover_mutex;
};

namespace {

// Where a redirect's Location leads from `url`: absolute, scheme-relative,
// host-relative or relative to the current path.
std::string ResolveLocation(const std::string& url, const std::string& location) {
  const size_t colon = location.find(':');
  const size_t first_slash = location.find('/');
  if (colon != std::string::npos && colon > 0 &&
      (first_slash == std::string::npos || colon < first_slash)) {
    return location;  // has its own scheme
  }
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return location;
  if (location.starts_with("//")) return url.substr(0, scheme_end + 1) + location;
  const size_t path_start = url.find('/', scheme_end + 3);
  const std::string origin = url.substr(0, path_start);
  if (location.starts_with("/")) return origin + location;
  std::string path = path_start == std::string::npos ? "/" : url.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Runs one transfer with WinHTTP's synchronous calls, filling `response`:
// its status, body and, for a failure, an error text.
class Transfer {
 public:
  Transfer(Shared& shared, CCurlHttpResponse& response)
      : shared_(shared), response_(response), request_(*response.Request()) {}

  void Run() {
    const auto& o = shared_.options;
    bool get = request_.Method() == CCurlHttpRequest::kMethodGet;
    const int total_ms = get ? o.get_timeout_ms : o.transfer_timeout_s * 1000;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(total_ms);

    // Redirects are followed here rather than by WinHTTP, so that they
    // lead to http and https only, as with libcurl.
    std::string url = request_.Url();
    std::string referer;
    for (DWORD hop = 0;; ++hop) {
      if (!Open(url, referer, get) || !Send(get) || !Receive()) return;
      DWORD status = 0;
      if (!QueryNumber(WINHTTP_QUERY_STATUS_CODE, status)) return;
      response_.SetStatusCode(static_cast<int32_t>(status));
      std::string location;
      if (IsRedirect(status) && QueryLocation(location)) {
        if (hop == kMaxRedirects) {
          Fail("Number of redirects hit maximum amount");
          return;
        }
        referer = url;
        url = ResolveLocation(url, location);
        // A POST answered by 301, 302 or 303 goes on as a GET, as libcurl does.
        if (status != 307 && status != 308) get = true;
        continue;
      }
      if (!ReadBody()) return;
      response_.SetSuccess(status == 200);
      return;
    }
  }

 private:
  bool Fail(DWORD code) { return Fail(WinHttpErrorText(code)); }
  bool Fail(std::string text) {
    response_.SetSuccess(false);
    response_.SetErrorText(std::move(text));
    return false;
  }

  bool Open(const std::string& url_text, const std::string& referer, bool get) {
    handle_.reset();
    connection_.reset();
    const std::wstring url = zklib::os::WideFromUtf8(url_text);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !::WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
      return Fail(url.empty() ? ERROR_WINHTTP_INVALID_URL : ::GetLastError());
    }
    // Only http and https, for requests and redirects alike.
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
      return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    connection_.reset(::WinHttpConnect(shared_.session.get(), host.c_str(), parts.nPort, 0));
    if (!connection_) return Fail(::GetLastError());
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    handle_.reset(::WinHttpOpenRequest(connection_.get(), get ? L"GET" : L"POST", path.c_str(),
                                       nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       flags));
    if (!handle_) return Fail(::GetLastError());

    const auto& o = shared_.options;
    const int total = RemainingMs(deadline_);
    const int connect_ms = std::min(o.connect_timeout_s * 1000, total);
    if (!::WinHttpSetTimeouts(handle_.get(), connect_ms, connect_ms, total, total)) {
      return Fail(::GetLastError());
    }
    DWORD wait = static_cast<DWORD>(total);  // for the response head, apart from the above
    ::WinHttpSetOption(handle_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    if (!::WinHttpSetOption(handle_.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                            sizeof no_redirects)) {
      return Fail(::GetLastError());
    }

    std::vector<std::string> lines = request_.Headers();
    if (get) {
      lines.emplace_back("Connection: keep-alive");
      lines.emplace_back("Keep-alive: 300");
    }
    if (!referer.empty()) lines.push_back("Referer: " + referer);
    for (const std::string& line : lines) {
      const std::wstring wide = zklib::os::WideFromUtf8(line);
      if (wide.empty()) continue;  // not UTF-8: never sent
      if (!::WinHttpAddRequestHeaders(handle_.get(), wide.c_str(), static_cast<DWORD>(wide.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return Fail(::GetLastError());
      }
    }
    return true;
  }

  bool Send(bool get) {
    if (get) {
      if (!::WinHttpSendRequest(handle_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return Fail(::GetLastError());
      }
      return true;
    }
    const std::vector<uint8_t>& body = request_.PostBody();
    const DWORD total = static_cast<DWORD>(body.size());
    if (!::WinHttpSendRequest(handle_.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              WINHTTP_NO_REQUEST_DATA, 0, total, 0)) {
      return Fail(::GetLastError());
    }
    size_t sent = 0;
    while (sent < body.size()) {
      const DWORD piece = static_cast<DWORD>(std::min(kPostChunk, body.size() - sent));
      DWORD written = 0;
      if (!::WinHttpWriteData(handle_.get(), body.data() + sent, piece, &written)) {
        return Fail(::GetLastError());
      }
      sent += written;
      if (!Progress(0, 0, total, static_cast<int64_t>(sent))) return false;
    }
    return true;
  }

  bool Receive() {
    if (!::WinHttpReceiveResponse(handle_.get(), nullptr)) return Fail(::GetLastError());
    return true;
  }

  bool QueryNumber(DWORD query, DWORD& value) {
    DWORD size = sizeof value;
    if (!::WinHttpQueryHeaders(handle_.get(), query | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
      return Fail(::GetLastError());
    }
    return true;
  }

  // A redirect's target; false when the response has none.
  bool QueryLocation(std::string& location) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(handle_.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                          WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (!::WinHttpQueryHeaders(handle_.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                               text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      return false;
    }
    text.resize(size / sizeof(wchar_t));
    location = zklib::os::Utf8FromWide(text);
    return !location.empty();
  }

  bool ReadBody() {
    DWORD length = 0;
    DWORD size = sizeof length;
    // Content-Length, for progress reports; 0 when the server sent none.
    int64_t expected = 0;
    if (::WinHttpQueryHeaders(
            handle_.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
            WINHTTP_HEADER_NAME_BY_INDEX, &length, &size, WINHTTP_NO_HEADER_INDEX)) {
      expected = length;
    }
    const int64_t upload_total = static_cast<int64_t>(request_.PostBody().size());
    auto& body = response_.MutableBody();
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
      // The total time of the transfer bounds every wait for data.
      DWORD left = static_cast<DWORD>(RemainingMs(deadline_));
      ::WinHttpSetOption(handle_.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
      if (std::chrono::steady_clock::now() >= deadline_) return Fail(ERROR_WINHTTP_TIMEOUT);
      DWORD got = 0;
      if (!::WinHttpReadData(handle_.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got)) {
        return Fail(::GetLastError());
      }
      if (got == 0) return true;
      try {
        body.insert(body.end(), chunk.begin(), chunk.begin() + got);
      } catch (...) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
      }
      if (!Progress(expected, static_cast<int64_t>(body.size()), upload_total, upload_total)) {
        return false;
      }
    }
  }

  // POST progress, as libcurl reports it; false when the callback aborts.
  bool Progress(int64_t download_total, int64_t downloaded, int64_t upload_total,
                int64_t uploaded) {
    if (request_.Method() != CCurlHttpRequest::kMethodPost || !request_.GetProgressCallback()) {
      return true;
    }
    if (request_.GetProgressCallback()(download_total, downloaded, upload_total, uploaded) == 0) {
      return true;
    }
    return Fail("Callback aborted");
  }

  Shared& shared_;
  CCurlHttpResponse& response_;
  CCurlHttpRequest& request_;
  std::chrono::steady_clock::time_point deadline_;
  Handle connection_;
  Handle handle_;
};

// A finished transfer's response: handed to the caller unless the client
// stopped meanwhile (then it goes with its request, and no callback runs).
void Complete(Shared& shared, std::unique_ptr<CCurlHttpResponse> response) {
  std::lock_guard<std::mutex> handover(shared.handover_mutex);
  CCurlHttpRequest& request = *response->Request();
  {
    std::lock_guard<std::mutex> guard(shared.mutex);
    if (shared.stopping) return;
    if (!request.ImmediateCallback()) shared.completed.push_back(std::move(response));
  }
  if (response) {
    if (request.GetCallback()) request.GetCallback()(*response);
    return;
  }
  std::lock_guard<std::mutex> guard(shared.notifier_mutex);
  if (shared.notifier) shared.notifier();
}

void RunRequest(Shared& shared, std::unique_ptr<CCurlHttpRequest> request) {
  auto response = std::make_unique<CCurlHttpResponse>(std::move(request));
  const int32_t method = response->Request()->Method();
  if (method != CCurlHttpRequest::kMethodGet && method != CCurlHttpRequest::kMethodPost) {
    zklib::LogMessage(zklib::kLogError, "fail %s", response->Request()->Url().c_str());
    response->SetErrorText("unsupported request method");
  } else {
    Transfer(shared, *response).Run();
  }
  Complete(shared, std::move(response));
}

// One worker: takes pending requests one at a time until the client stops
// or no work came for a while.
void Worker(std::shared_ptr<Shared> shared) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  --shared->idle_workers;  // counted idle from its start (AddWorkers)
  for (;;) {
    if (shared->stopping) break;
    if (shared->pending.empty()) {
      ++shared->idle_workers;
      const bool woken = shared->work.wait_for(
          lock, kWorkerIdle, [&] { return shared->stopping || !shared->pending.empty(); });
      --shared->idle_workers;
      if (!woken) break;
      continue;
    }
    std::unique_ptr<CCurlHttpRequest> request = std::move(shared->pending.front());
    shared->pending.pop_front();
    lock.unlock();
    RunRequest(*shared, std::move(request));
    lock.lock();
  }
  --shared->workers;
}

// Starts workers while the idle ones cannot take everything waiting. Called
// with shared.mutex held.
void AddWorkers(const std::shared_ptr<Shared>& shared) {
  Shared& s = *shared;
  while (s.pending.size() > static_cast<size_t>(s.idle_workers) &&
         s.workers < CCurlHttpClient::kMaxTransfers) {
    try {
      std::thread(Worker, shared).detach();
    } catch (const std::system_error& e) {
      // A running worker takes the request when it is free.
      zklib::LogMessage(zklib::kLogError, "HTTP worker not started: %s", e.what());
      return;
    }
    ++s.workers;
    ++s.idle_workers;  // counted as idle until it takes its first request
  }
}

}  // namespace
}  // namespace http_detail

class CCurlHttpClient::Impl {
 public:
  explicit Impl(Options options);
  ~Impl() { Shutdown(); }

  bool IsReady() const { return ready_; }
  bool Start();
  int32_t AddRequest(std::unique_ptr<CCurlHttpRequest>& request);
  int32_t AddRequests(std::vector<std::unique_ptr<CCurlHttpRequest>>& requests);
  void DispatchCompleted();
  void SetCompletionNotifier(CompletionNotifier notifier);
  void Shutdown();
  const Options& options() const { return shared_->options; }

 private:
  void WriterThread();

  std::shared_ptr<http_detail::Shared> shared_;
  bool ready_ = false;
  std::atomic<bool> started_{false};
  bool released_ = false;  // owning thread only

  std::mutex write_mutex_;
  std::condition_variable write_wake_;
  bool writer_stopping_ = false;
  std::vector<std::unique_ptr<CCurlHttpResponse>> write_queue_;
  std::thread writer_thread_;
};

CCurlHttpClient::Impl::Impl(Options options)
    : shared_(std::make_shared<http_detail::Shared>(std::move(options))) {
  // No proxy, as the libcurl client ignores the environment's.
  shared_->session.reset(::WinHttpOpen(L"launcher", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!shared_->session) return;
  ready_ = true;
  shared_->stopping = false;
}

bool CCurlHttpClient::Impl::Start() {
  if (released_ || !ready_ || started_.load()) return false;
  try {
    writer_thread_ = std::thread(&Impl::WriterThread, this);
  } catch (const std::system_error& e) {
    zklib::LogMessage(zklib::kLogError, "HTTP client threads not started: %s", e.what());
    Shutdown();
    return false;
  }
  std::lock_guard<std::mutex> guard(shared_->mutex);
  started_.store(true);
  // Requests queued before the start.
  http_detail::AddWorkers(shared_);
  return true;
}

int32_t CCurlHttpClient::Impl::AddRequest(std::unique_ptr<CCurlHttpRequest>& request) {
  if (!request) return -1;
  http_detail::Shared& s = *shared_;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.stopping) return 1;
  s.pending.push_back(std::move(request));
  if (started_.load()) http_detail::AddWorkers(shared_);
  s.work.notify_one();
  return 0;
}

int32_t CCurlHttpClient::Impl::AddRequests(
    std::vector<std::unique_ptr<CCurlHttpRequest>>& requests) {
  if (std::any_of(requests.begin(), requests.end(), [](const auto& r) { return !r; })) return -1;
  http_detail::Shared& s = *shared_;
  std::lock_guard<std::mutex> guard(s.mutex);
  if (s.stopping) return 1;
  for (auto& request : requests) s.pending.push_back(std::move(request));
  requests.clear();
  if (started_.load()) http_detail::AddWorkers(shared_);
  s.work.notify_all();
  return 0;
}

void CCurlHttpClient::Impl::SetCompletionNotifier(CompletionNotifier notifier) {
  http_detail::Shared& s = *shared_;
  {
    std::lock_guard<std::mutex> guard(s.notifier_mutex);
    s.notifier = std::move(notifier);
  }
  // Responses already waiting were announced to the previous notifier.
  bool waiting = false;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    waiting = !s.stopping && !s.completed.empty();
  }
  if (!waiting) return;
  std::lock_guard<std::mutex> guard(s.notifier_mutex);
  if (s.notifier) s.notifier();
}

void CCurlHttpClient::Impl::DispatchCompleted() {
  if (!started_.load()) return;
  const uint64_t start = zklib::GetTick64();
  std::vector<std::unique_ptr<CCurlHttpResponse>> local;
  {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    if (shared_->stopping || shared_->completed.empty()) return;
    local.swap(shared_->completed);
  }

  for (auto& response : local) {
    CCurlHttpRequest& request = *response->Request();
    if (request.GetCallback()) request.GetCallback()(*response);
  }

  bool queued = false;
  {
    std::lock_guard<std::mutex> guard(write_mutex_);
    for (size_t i = local.size(); i-- > 0;) {
      if (local[i]->Request()->SaveToFile() && local[i]->Success()) {
        write_queue_.push_back(std::move(local[i]));
        queued = true;
      }
    }
  }
  if (queued) write_wake_.notify_one();
  local.clear();

  const uint64_t elapsed = zklib::GetTick64() - start;
  if (elapsed > 1)
    zklib::LogMessage(zklib::kLogInfo, "time response=%d", static_cast<int>(elapsed));
}

void CCurlHttpClient::Impl::WriterThread() {
  std::vector<std::unique_ptr<CCurlHttpResponse>> local;
  const Options& o = shared_->options;
  for (;;) {
    bool stopping = false;
    {
      std::unique_lock<std::mutex> lock(write_mutex_);
      write_wake_.wait_for(lock, http_detail::kWriterWait,
                           [this] { return writer_stopping_ || !write_queue_.empty(); });
      stopping = writer_stopping_;
      local.swap(write_queue_);
    }
    // Bodies dispatched before Stop are stored before the writer ends.
    for (size_t i = local.size(); i-- > 0;) {
      http_detail::StoreCacheFile(o.cache_writer, local[i]->Request()->SavePath(),
                                  local[i]->Body());
      local[i].reset();
    }
    local.clear();
    if (stopping) break;
  }
}

void CCurlHttpClient::Impl::Shutdown() {
  if (released_) return;
  http_detail::Shared& s = *shared_;
  std::deque<std::unique_ptr<CCurlHttpRequest>> pending;
  std::vector<std::unique_ptr<CCurlHttpResponse>> completed;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    s.stopping = true;
    pending.swap(s.pending);
    completed.swap(s.completed);
  }
  s.work.notify_all();
  // Waits for a hand-over in progress; later ones see the flag.
  { std::lock_guard<std::mutex> guard(s.handover_mutex); }
  {
    std::lock_guard<std::mutex> guard(write_mutex_);
    writer_stopping_ = true;
  }
  write_wake_.notify_all();
  if (writer_thread_.joinable()) writer_thread_.join();
  write_queue_.clear();
  released_ = true;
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
