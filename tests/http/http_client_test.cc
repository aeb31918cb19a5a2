/*
 * Runs CCurlHttpClient end to end against a local TestServer. Requests built by MakeGet go in
 * through AddRequest, which on success takes ownership by nulling the caller's pointer. They run
 * on the client's network thread, and their callbacks run on whichever thread calls
 * DispatchCompleted unless the request asks for an immediate callback. The completion notifier
 * installed by MakeClient counts wakeups under notify_mutex_, and DispatchUntil sleeps on that
 * count instead of spinning. Bodies marked for saving are stored by a writer outside dispatch, so
 * the saving tests poll the file system for the published file.
 */
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/http/test_server.h"
#include "zklib/log.h"
#include "zklib/os/file.h"
#include "zklib/scramble.h"

namespace {

using namespace std::chrono_literals;
using http_test::PatternBytes;
using http_test::RefusingPort;
using http_test::TestServer;
namespace fs = std::filesystem;

// Generous: only reached when something is broken.
constexpr auto kDeadline = 20s;

// A copy of what one callback saw, kept so it can be checked after the callback has returned.
// thread records which thread ran the callback.
struct Result {
  bool success = false;
  int32_t status = -1;
  std::string body;
  std::string error;
  CCurlHttpRequest::CallerContext context;
  std::string url;
  std::thread::id thread;
};

// Records what each callback saw; callbacks may run on any thread.
class Collector {
 public:
  // The Result is filled in before locking, so only the push and the wakeup of WaitFor happen
  // under the mutex.
  void Add(const CCurlHttpResponse& response) {
    Result r;
    r.success = response.Success();
    r.status = response.StatusCode();
    r.body.assign(response.Body().begin(), response.Body().end());
    r.error = response.ErrorText();
    r.context = response.Request()->Context();
    r.url = response.Request()->Url();
    r.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(mutex_);
    results_.push_back(std::move(r));
    changed_.notify_all();
  }

  size_t Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return results_.size();
  }
  // Returns a copy so the caller can iterate while callbacks on other threads keep appending.
  std::vector<Result> Results() {
    std::lock_guard<std::mutex> guard(mutex_);
    return results_;
  }
  // Returns false when kDeadline passes with fewer than `count` results.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return results_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Result> results_;
};

// Log sink that keeps level-3 messages.
std::mutex g_log_mutex;
std::vector<std::string> g_errors;
// Keeps only kLogError messages. The length is passed explicitly, so the text is copied by length
// rather than read up to a terminator.
int32_t CaptureLog(int level, const char* text, int length) {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  if (level == zklib::kLogError) g_errors.emplace_back(text, static_cast<size_t>(length));
  return 0;
}
std::vector<std::string> LoggedErrors() {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  return g_errors;
}

// Saving is turned off explicitly, so only tests that turn it on write files. The callback holds a
// raw Collector pointer, so the collector must outlive every dispatch of this request.
std::unique_ptr<CCurlHttpRequest> MakeGet(const std::string& url, Collector* collector) {
  auto request = std::make_unique<CCurlHttpRequest>();
  request->SetMethod(CCurlHttpRequest::kMethodGet);
  request->SetUrl(url);
  request->SetSaveToFile(false);
  request->SetCallback([collector](CCurlHttpResponse& response) { collector->Add(response); });
  return request;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = MakeClient(CCurlHttpClient::Options{});
    ASSERT_TRUE(client_);
    // The name joins the process id and the test name, so parallel runs and separate tests never
    // share a directory. remove_all first clears anything left by an earlier run.
    dir_ = fs::temp_directory_path() /
           ("http_tests_" + std::to_string(zklib::os::ProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // client_ is null when MakeClient failed. Stopping before removing the directory lets pending
    // saves finish first (see StoredWhenTheClientStops), so none lands after the removal.
    if (client_) client_->Stop();
    fs::remove_all(dir_);
  }

  // A started client whose notifier wakes Dispatch().
  std::unique_ptr<CCurlHttpClient> MakeClient(const CCurlHttpClient::Options& options) {
    auto client = std::make_unique<CCurlHttpClient>(options);
    // Returns nullptr when the client is not ready or Start fails; callers assert on that.
    if (!client->IsReady()) return nullptr;
    // The notifier runs on the network thread, so it records its thread id and count under
    // notify_mutex_.
    client->SetCompletionNotifier([this] {
      std::lock_guard<std::mutex> guard(notify_mutex_);
      ++notifications_;
      notifier_threads_.push_back(std::this_thread::get_id());
      notified_.notify_all();
    });
    if (!client->Start()) return nullptr;
    return client;
  }

  void Add(std::unique_ptr<CCurlHttpRequest> request) {
    ASSERT_EQ(client_->AddRequest(request), 0);
    EXPECT_EQ(request, nullptr);
  }

  // Dispatches on this thread, woken by the completion notifier, until the
  // collector holds `count` results.
  bool DispatchUntil(Collector& collector, size_t count) {
    // Only notifications newer than dispatched_ end the wait, so one that arrives during a
    // dispatch is not lost. For example, with notifications_ at 3 and dispatched_ at 2 the wait
    // returns at once and sets dispatched_ to 3. After a timed-out wait the loop still dispatches
    // once more before checking the deadline.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (collector.Count() < count) {
      {
        std::unique_lock<std::mutex> lock(notify_mutex_);
        notified_.wait_until(lock, end, [&] { return notifications_ > dispatched_; });
        dispatched_ = notifications_;
      }
      // Called outside notify_mutex_, so callbacks running here never hold up the notifier on the
      // network thread.
      client_->DispatchCompleted();
      if (std::chrono::steady_clock::now() > end) return collector.Count() >= count;
    }
    return true;
  }

  // Waits until the writer has published `path`.
  static bool WaitForFile(const fs::path& path) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!fs::exists(path)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Declared first, so it is destroyed after client_.
  TestServer server_;
  std::unique_ptr<CCurlHttpClient> client_;
  fs::path dir_;

  std::mutex notify_mutex_;
  std::condition_variable notified_;
  // notifications_ counts notifier calls; dispatched_ is the count DispatchUntil last acted on.
  int notifications_ = 0;
  int dispatched_ = 0;
  std::vector<std::thread::id> notifier_threads_;
};

TEST_F(HttpClientTest, GetIsDispatchedOnCallerThreadWithContext) {
  Collector collector;
  auto request = MakeGet(server_.Url("/hello"), &collector);
  // 0xFFFFFFFF checks that value3 carries the full unsigned 32-bit range.
  request->SetCallerContext(7, "tag-1", 11, 22, 0xFFFFFFFFu);
  Add(std::move(request));

  ASSERT_TRUE(DispatchUntil(collector, 1));
  const Result r = collector.Results()[0];
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello world");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.thread, std::this_thread::get_id());
  EXPECT_EQ(r.context.id, 7u);
  EXPECT_EQ(r.context.text, "tag-1");
  EXPECT_EQ(r.context.value1, 11u);
  EXPECT_EQ(r.context.value2, 22u);
  EXPECT_EQ(r.context.value3, 0xFFFFFFFFu);

  std::lock_guard<std::mutex> guard(notify_mutex_);
  // Read under the lock because the notifier may still fire.
  ASSERT_FALSE(notifier_threads_.empty());
  EXPECT_NE(notifier_threads_[0], std::this_thread::get_id())
      << "notifier runs on the network thread";
}

TEST_F(HttpClientTest, BodiesArriveWholeWhateverTheirSize) {
  // Empty, within one read, and spanning several reads.
  const size_t sizes[] = {0, 1, 65537, 300000};
  Collector collector;
  for (const size_t size : sizes)
    Add(MakeGet(server_.Url("/bytes/" + std::to_string(size)), &collector));
  ASSERT_TRUE(DispatchUntil(collector, std::size(sizes)));
  for (const Result& r : collector.Results()) {
    // Results may come back in any order, so the size is taken from the last segment of the URL.
    const size_t size = std::stoul(r.url.substr(r.url.rfind('/') + 1));
    const std::vector<uint8_t> expected = PatternBytes(size);
    EXPECT_TRUE(r.success) << r.url;
    EXPECT_EQ(r.body, std::string(expected.begin(), expected.end())) << r.url;
  }
}

// Responses that pile up behind an announced one are not announced again,
// so a notifier put in place while one waits hears of it at once.
TEST_F(HttpClientTest, NewNotifierHearsOfWaitingResponses) {
  Collector collector;
  Add(MakeGet(server_.Url("/hello"), &collector));
  {
    std::unique_lock<std::mutex> lock(notify_mutex_);
    // Waits for the notification but never dispatches, so the response stays queued.
    ASSERT_TRUE(notified_.wait_for(lock, kDeadline, [&] { return notifications_ > 0; }));
  }
  // Not dispatched: the response waits.
  auto heard = std::make_shared<std::promise<void>>();
  // The flag ensures set_value runs at most once, since a second call on the same promise throws.
  client_->SetCompletionNotifier([heard, called = false]() mutable {
    if (!std::exchange(called, true)) heard->set_value();
  });
  EXPECT_EQ(heard->get_future().wait_for(kDeadline), std::future_status::ready);
  client_->DispatchCompleted();
  // One result after dispatch shows the waiting response was delivered exactly once.
  EXPECT_EQ(collector.Count(), 1u);
}

TEST_F(HttpClientTest, SendsCallerHeadersAndKeepAlive) {
  Collector collector;
  auto request = MakeGet(server_.Url("/headers"), &collector);
  request->AddHeader("X-Launcher-Test: 1");
  Add(std::move(request));

  ASSERT_TRUE(DispatchUntil(collector, 1));
  const std::string body = collector.Results()[0].body;
  // /headers answers "Name: value" lines. These checks find the caller's header and the two
  // keep-alive headers the client adds itself.
  EXPECT_NE(body.find("X-Launcher-Test: 1\n"), std::string::npos) << body;
  EXPECT_NE(body.find("Connection: keep-alive\n"), std::string::npos) << body;
  EXPECT_NE(body.find("Keep-alive: 300\n"), std::string::npos) << body;
}

TEST_F(HttpClientTest, FollowsHttpRedirectAndPostsBody) {
  Collector collector;
  Add(MakeGet(server_.Url("/redirect-hello"), &collector));
  auto post = MakeGet(server_.Url("/echo"), &collector);
  post->SetMethod(CCurlHttpRequest::kMethodPost);
  // The zero byte checks that the body is sent by its length, not cut at the first zero.
  post->SetPostBody({'a', 0, 'b'});
  Add(std::move(post));

  ASSERT_TRUE(DispatchUntil(collector, 2));
  for (const Result& r : collector.Results()) {
    EXPECT_TRUE(r.success) << r.url;
    // The two results may arrive in either order, so the expected body is chosen by URL.
    EXPECT_EQ(r.body, r.url.ends_with("/echo") ? std::string("a\0b", 3) : "hello world") << r.url;
  }
}

// Every failure completes through dispatch with success false.
struct FailureCase {
  const char* name;
  // Captureless lambdas in kFailures convert to this pointer. It gets the refused port so the URL
  // can be built at run time.
  std::string (*url)(const TestServer& server, int refused_port);
  int32_t method;
  int32_t status;    // expected status code, -1: any other than 200
  const char* body;  // expected body, nullptr: must not contain "root:"
  bool error_text;   // an error text is expected
};

// Only NotFound gets a real response. The other cases cover a refused connection, non-HTTP
// schemes, a redirect into a local file and a request whose method was never set.
const FailureCase kFailures[] = {
    {"NotFound", [](const TestServer& s, int) { return s.Url("/missing"); },
     CCurlHttpRequest::kMethodGet, 404, "not here", false},
    {"ConnectionRefused",
     [](const TestServer&, int port) { return "http://127.0.0.1:" + std::to_string(port) + "/x"; },
     CCurlHttpRequest::kMethodGet, 0, "", true},
    {"FileScheme", [](const TestServer&, int) { return std::string("file:///etc/passwd"); },
     CCurlHttpRequest::kMethodGet, 0, "", true},
    {"FtpScheme",
     [](const TestServer& s, int) { return "ftp://127.0.0.1:" + std::to_string(s.port()) + "/x"; },
     CCurlHttpRequest::kMethodGet, 0, "", true},
    {"RedirectToFileScheme", [](const TestServer& s, int) { return s.Url("/redirect-file"); },
     CCurlHttpRequest::kMethodGet, -1, nullptr, true},
    {"MethodNeverSet", [](const TestServer& s, int) { return s.Url("/hello"); },
     CCurlHttpRequest::kMethodUnset, 0, "", true},
};

TEST_F(HttpClientTest, FailuresCompleteAsFailures) {
  RefusingPort refused;
  ASSERT_GT(refused.port(), 0);
  Collector collector;
  for (const FailureCase& c : kFailures) {
    auto request = MakeGet(c.url(server_, refused.port()), &collector);
    request->SetMethod(c.method);
    // The case name rides in the context text so each result can be matched back to its case.
    request->SetCallerContext(0, c.name, 0, 0, 0);
    Add(std::move(request));
  }
  ASSERT_TRUE(DispatchUntil(collector, std::size(kFailures)));

  for (const Result& r : collector.Results()) {
    const FailureCase* c = nullptr;
    for (const FailureCase& k : kFailures) {
      if (r.context.text == k.name) c = &k;
    }
    ASSERT_NE(c, nullptr);
    SCOPED_TRACE(c->name);
    EXPECT_FALSE(r.success);
    if (c->status >= 0) {
      EXPECT_EQ(r.status, c->status);
    } else {
      EXPECT_NE(r.status, 200);
    }
    if (c->body) {
      EXPECT_EQ(r.body, c->body);
    } else {
      EXPECT_EQ(r.body.find("root:"), std::string::npos);
    }
    // Error text must be present exactly when expected; a 404 has a status but no error text.
    EXPECT_EQ(!r.error.empty(), c->error_text) << r.error;
  }
}

TEST_F(HttpClientTest, SetUpFailureIsLoggedAndEmptyDispatchLogsNothing) {
  {
    std::lock_guard<std::mutex> guard(g_log_mutex);
    // The sink is global, so messages left by earlier tests are cleared first.
    g_errors.clear();
  }
  zklib::SetLogSink(&CaptureLog);
  // With nothing completed, dispatching must log nothing.
  client_->DispatchCompleted();  // nothing completed
  EXPECT_TRUE(LoggedErrors().empty());

  Collector collector;
  auto request = MakeGet(server_.Url("/hello"), &collector);
  request->SetMethod(CCurlHttpRequest::kMethodUnset);
  Add(std::move(request));
  ASSERT_TRUE(DispatchUntil(collector, 1));
  // Removed so that later tests no longer feed g_errors.
  zklib::SetLogSink(nullptr);

  const auto errors = LoggedErrors();
  ASSERT_EQ(errors.size(), 1u);
  // The request that never got a method produces exactly one error line, naming its URL.
  EXPECT_EQ(errors[0], "fail " + server_.Url("/hello"));
}

TEST_F(HttpClientTest, ImmediateCallbackRunsOnNetworkThread) {
  Collector collector;
  auto request = MakeGet(server_.Url("/hello"), &collector);
  request->SetImmediateCallback(true);
  Add(std::move(request));

  // WaitFor is used instead of DispatchUntil, since immediate callbacks need no dispatch.
  ASSERT_TRUE(collector.WaitFor(1));  // no DispatchCompleted() call
  const Result r = collector.Results()[0];
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.body, "hello world");
  EXPECT_NE(r.thread, std::this_thread::get_id());
  // A later dispatch must not run the callback a second time.
  client_->DispatchCompleted();
  EXPECT_EQ(collector.Count(), 1u);
}

TEST_F(HttpClientTest, GetTimeoutIsConfigurable) {
  // The default client is stopped before being replaced by one with a 300 ms GET timeout. /hold
  // does not answer until released, so only the timeout can end the request.
  client_->Stop();
  CCurlHttpClient::Options options;
  options.get_timeout_ms = 300;
  client_ = MakeClient(options);
  ASSERT_TRUE(client_);

  Collector collector;
  Add(MakeGet(server_.Url("/hold"), &collector));
  ASSERT_TRUE(DispatchUntil(collector, 1));
  const Result r = collector.Results()[0];
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.status, 0);
  // "imed out" matches the message whether it begins with an upper or lower case letter.
  EXPECT_NE(r.error.find("imed out"), std::string::npos) << r.error;
}

TEST_F(HttpClientTest, RunsAtMostThirtyTransfersAtOnce) {
  Collector collector;
  // The server has 48 workers, so any limit seen here comes from the client.
  for (int i = 0; i < 31; ++i) Add(MakeGet(server_.Url("/hold"), &collector));

  ASSERT_TRUE(server_.WaitForArrived(30, kDeadline));
  // The 31st waits for a free handle; give it time to show up wrongly.
  EXPECT_FALSE(server_.WaitForArrived(31, 300ms));
  EXPECT_EQ(server_.Concurrent(), 30);

  // Ending one held transfer frees a slot, and the queued 31st must start then.
  server_.ReleaseOne();
  ASSERT_TRUE(server_.WaitForArrived(31, kDeadline)) << "the 31st starts when one finishes";
  server_.ReleaseAll();

  ASSERT_TRUE(DispatchUntil(collector, 31));
  for (const Result& r : collector.Results()) EXPECT_TRUE(r.success);
  // A maximum of 30 shows the limit held for the whole test.
  EXPECT_EQ(server_.MaxConcurrent(), 30);
}

// Connections stay open for the next transfers, also when the transfers
// that opened them finish one by one.
TEST_F(HttpClientTest, KeepsConnectionsOfFinishedTransfers) {
#ifdef _WIN32
  GTEST_SKIP() << "WinHTTP keeps its connections by rules of its own";
#endif
  constexpr int kCount = CCurlHttpClient::kMaxTransfers;
  Collector collector;
  // Sends kCount /hold-port requests and waits until all are held. It then releases them either
  // one by one, dispatching after each, or all at once. It returns the set of client ports named
  // in this batch's bodies.
  auto held_batch = [&](bool one_by_one) {
    const size_t before = collector.Count();
    for (int i = 0; i < kCount; ++i) Add(MakeGet(server_.Url("/hold-port"), &collector));
    EXPECT_TRUE(server_.WaitForArrived(static_cast<int>(before) + kCount, 10s));
    for (int i = 1; one_by_one && i <= kCount; ++i) {
      server_.ReleaseOne();
      EXPECT_TRUE(DispatchUntil(collector, before + i));
    }
    if (!one_by_one) server_.ReleaseAll();
    EXPECT_TRUE(DispatchUntil(collector, before + kCount));
    std::set<std::string> ports;
    const auto results = collector.Results();
    // Results from index `before` on belong to this batch.
    for (size_t i = before; i < results.size(); ++i) ports.insert(results[i].body);
    return ports;
  };
  const std::set<std::string> first = held_batch(true);
  // All were held at once, so the first batch needed kCount separate connections.
  EXPECT_EQ(first.size(), static_cast<size_t>(kCount));
  const std::set<std::string> second = held_batch(false);
  // The same set of ports means every transfer in the second batch reused a connection left open
  // by the first.
  EXPECT_EQ(second, first) << "the second batch ran on the first batch's connections";
}

TEST_F(HttpClientTest, StopIsPromptAndRefusesLaterRequests) {
  // Idle: the writer must not wait out its poll.
  auto idle = MakeClient(CCurlHttpClient::Options{});
  ASSERT_TRUE(idle);
  auto begin = std::chrono::steady_clock::now();
  idle->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);

  // Busy: transfers in flight against a server that does not answer.
  Collector collector;
  for (int i = 0; i < 5; ++i) Add(MakeGet(server_.Url("/hold"), &collector));
  ASSERT_TRUE(server_.WaitForArrived(5, kDeadline));
  begin = std::chrono::steady_clock::now();
  client_->Stop();
  // Stop must abandon the five held transfers within 3 s instead of waiting for answers.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  EXPECT_EQ(collector.Count(), 0u) << "abandoned transfers run no callback";

  auto late = MakeGet(server_.Url("/hello"), &collector);
  // After Stop, AddRequest fails and leaves ownership with the caller, dispatch has nothing to
  // run, and the client cannot be started again.
  EXPECT_NE(client_->AddRequest(late), 0);
  EXPECT_NE(late, nullptr) << "a refused request stays with the caller";
  client_->DispatchCompleted();
  EXPECT_FALSE(client_->Start());
}

// The client belongs to whoever made it: it starts once, and destroying it
// while transfers run stops it without running their callbacks.
TEST_F(HttpClientTest, OwnerStartsOnceAndDestroyingStops) {
  // Built directly, not through MakeClient, so it has no completion notifier.
  auto owned = std::make_unique<CCurlHttpClient>();
  ASSERT_TRUE(owned->IsReady());
  EXPECT_TRUE(owned->Start());
  EXPECT_FALSE(owned->Start());

  Collector collector;
  auto held = MakeGet(server_.Url("/hold"), &collector);
  ASSERT_EQ(owned->AddRequest(held), 0);
  ASSERT_TRUE(server_.WaitForArrived(1, kDeadline));
  const auto begin = std::chrono::steady_clock::now();
  // Destroying the client while a transfer is held must return within 3 s and run no callback; the
  // server's destructor later releases the held request.
  owned.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
  EXPECT_EQ(collector.Count(), 0u);
}

// Saving: successful bodies marked for saving reach the cache scrambled.
TEST_F(HttpClientTest, SavesScrambledBodyIntoNewDirectories) {
  // The a/b directories do not exist yet, so the writer must create them.
  const fs::path big = dir_ / "a" / "b" / "res.bin";
  const fs::path tiny = dir_ / "tiny.txt";
  Collector collector;
  for (const auto& [path, size] : {std::pair{big, 1000}, std::pair{tiny, 3}}) {
    auto request = MakeGet(server_.Url("/bytes/" + std::to_string(size)), &collector);
    request->SetSaveToFile(true);
    request->SetSavePath(path.generic_string());
    Add(std::move(request));
  }
  ASSERT_TRUE(DispatchUntil(collector, 2));
  // Files appear only after dispatch, once the writer has stored them, so the test polls for them.
  ASSERT_TRUE(WaitForFile(big));
  ASSERT_TRUE(WaitForFile(tiny));

  std::vector<uint8_t> stored = ReadFile(big);
  const std::vector<uint8_t> plain = PatternBytes(1000);
  ASSERT_EQ(stored.size(), plain.size());
  // The first 256 bytes must differ from the plain body and all bytes after them must match it.
  // Unscrambling the prefix must then give the plain body back.
  EXPECT_NE(std::vector<uint8_t>(stored.begin(), stored.begin() + 256),
            std::vector<uint8_t>(plain.begin(), plain.begin() + 256));
  EXPECT_TRUE(std::equal(stored.begin() + 256, stored.end(), plain.begin() + 256));
  zklib::ScrambleBuffer(stored.data(), zklib::kScrambledPrefix);
  EXPECT_EQ(stored, plain);

  EXPECT_EQ(ReadFile(tiny), PatternBytes(3)) << "no whole word to scramble";

  // Only the published file is left: the temporary one was renamed.
  std::vector<std::string> names;
  // Only the published file's directory is listed, since a leftover temporary would sit beside it.
  for (const auto& entry : fs::directory_iterator(big.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"res.bin"});
}

// Storing waits while transfers run. With one held open on the server, a
// body marked for saving (res.bin) has been dispatched and waits to be
// stored.
class HeldBackSaveTest : public HttpClientTest {
 protected:
  // A /hold request is held first, and a request marked for saving follows it. DispatchUntil(1)
  // can only finish through the second request, since the held one never completes, so every test
  // starts with one transfer running and one dispatched body waiting to be stored.
  void SetUp() override {
    HttpClientTest::SetUp();
    saved_ = dir_ / "res.bin";
    Add(MakeGet(server_.Url("/hold"), &collector_));
    ASSERT_TRUE(server_.WaitForArrived(1, kDeadline));
    auto request = MakeGet(server_.Url("/bytes/100"), &collector_);
    request->SetSaveToFile(true);
    request->SetSavePath(saved_.generic_string());
    Add(std::move(request));
    ASSERT_TRUE(DispatchUntil(collector_, 1));
  }
  Collector collector_;
  fs::path saved_;
};

// But not for as long as they run: a transfer that never ends must not keep
// finished bodies out of the cache.
TEST_F(HeldBackSaveTest, StoredWhileAnotherTransferKeepsRunning) {
  EXPECT_TRUE(WaitForFile(saved_));
  // The file appeared while the held transfer was still running.
  EXPECT_EQ(server_.Concurrent(), 1) << "the held transfer is still running";
  server_.ReleaseAll();
  // Releasing the held transfer lets its callback arrive, giving two results.
  ASSERT_TRUE(DispatchUntil(collector_, 2));
}

TEST_F(HeldBackSaveTest, StoredWhenTheClientStops) {
  client_->Stop();
  // Checked with no polling, so Stop must have stored the pending body before it returned.
  EXPECT_TRUE(fs::exists(saved_));
}

TEST_F(HttpClientTest, FailuresAndUnmarkedBodiesAreNotSaved) {
  Collector collector;
  auto missing = MakeGet(server_.Url("/missing"), &collector);
  missing->SetSaveToFile(true);
  // A 404 marked for saving must not be stored.
  missing->SetSavePath((dir_ / "missing.bin").generic_string());
  Add(std::move(missing));
  auto unmarked = MakeGet(server_.Url("/hello"), &collector);
  unmarked->SetSavePath((dir_ / "unmarked.bin").generic_string());  // save-to-file off
  Add(std::move(unmarked));
  ASSERT_TRUE(DispatchUntil(collector, 2));

  // A later save goes through the same writer; once it is there, anything
  // queued before it would be too.
  auto sentinel = MakeGet(server_.Url("/hello"), &collector);
  sentinel->SetSaveToFile(true);
  sentinel->SetSavePath((dir_ / "sentinel.bin").generic_string());
  Add(std::move(sentinel));
  ASSERT_TRUE(DispatchUntil(collector, 3));
  ASSERT_TRUE(WaitForFile(dir_ / "sentinel.bin"));

  EXPECT_FALSE(fs::exists(dir_ / "missing.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "unmarked.bin"));
}

TEST_F(HttpClientTest, SaveReplacesLinkInsteadOfWritingThroughIt) {
  const fs::path target = dir_ / "outside.txt";
  { std::ofstream(target) << "keep me"; }
  const fs::path link = dir_ / "res.txt";
  std::error_code error;
  // The error_code overload reports failure instead of throwing, so the test can skip.
  fs::create_symlink(target, link, error);
  // Windows lets only administrators and developer mode make links.
  if (error) GTEST_SKIP() << "no symbolic link here: " << error.message();

  Collector collector;
  auto request = MakeGet(server_.Url("/bytes/3"), &collector);
  request->SetSaveToFile(true);
  request->SetSavePath(link.generic_string());
  Add(std::move(request));
  ASSERT_TRUE(DispatchUntil(collector, 1));

  const auto end = std::chrono::steady_clock::now() + kDeadline;
  // Polls until the writer has replaced the link or the deadline passes.
  while (fs::is_symlink(link) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(link), PatternBytes(3));
  std::ifstream in(target);
  // The file the link pointed at must still hold its old text.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
}

}  // namespace
