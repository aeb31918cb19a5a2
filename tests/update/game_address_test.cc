/*
 * Tests GameAddressFlow against ScriptedHost, which records every host call as one text line so a
 * test can compare the whole sequence at once. The flow binds a port, completes the game address,
 * sends it, and turns the answer into requests, a content address and flash vars, or into a
 * repeat, a later retry or a message box. The last tests put the real AppGameEntryHost behind the
 * flow, with the real HTTP client, resource manager and application, to check skipping a taken
 * port and normalising the content address.
 */
#include "update/game_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/launcher_app.h"
#include "app/request_router.h"
#include "fileserver/resource_manager.h"
#include "http/http_client.h"
#include "platform/message_box.h"
#include "update/app_game_entry_host.h"

namespace update {
namespace {

// A view of the string's bytes with no copy, so the string must outlive it.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The tick becomes the key-file address's query, "?1234", so expected addresses stay fixed.
uint32_t FixedTick() {
  return 1234;
}

// Records every side effect in order, as one line each.
class ScriptedHost : public IGameEntryHost {
 public:
  // One line per call, e.g. "status 3 fail 1 A".
  void ShowStatus(int kind, bool success, int step, const std::string& address) override {
    calls.push_back("status " + std::to_string(kind) + (success ? " ok " : " fail ") +
                    std::to_string(step) + " " + address);
  }
  void SetProgressPosition(int position) override {
    calls.push_back("progress " + std::to_string(position));
  }
  void ShowMessage(std::string_view text) override { calls.push_back("box " + std::string(text)); }
  void RetryLater(uint32_t tag, const std::string& address) override {
    calls.push_back("retry " + std::to_string(tag) + " " + address);
  }
  // Returns bind_result: 9027 unless a test sets it; 0 and -2 stand for no port bound.
  int32_t BindPort(int32_t first_port) override {
    calls.push_back("bind " + std::to_string(first_port));
    return bind_result;
  }
  void SendRequest(uint32_t tag, const std::string& address) override {
    calls.push_back("send " + std::to_string(tag) + " " + address);
    requests.emplace_back(tag, address);
  }
  bool SetContentAddress(const std::string& address) override {
    calls.push_back("cdn " + address);
    // Addresses under two characters are refused, as AppGameEntryHost refuses "x" but takes "ab".
    return address.size() >= 2;
  }
  void SetFlashVars(const std::string& vars) override { calls.push_back("vars " + vars); }

  int32_t bind_result = 9027;
  std::vector<std::string> calls;
  std::vector<std::pair<uint32_t, std::string>> requests;
};

// '?' is added when the address has none and '&' otherwise, even after a trailing '?', which gives
// "?&"; an empty address becomes only the query.
TEST(GameAddress, CompletedAddressForms) {
  struct Case {
    const char* address;
    int32_t port;
    const char* completed;
  } cases[] = {
      {"http://g.test/start", 9027, "http://g.test/start?connectPort=9027&clientversionz=2"},
      {"http://g.test/start?sid=7", 9027,
       "http://g.test/start?sid=7&connectPort=9027&clientversionz=2"},
      {"http://g.test/start?", 9228, "http://g.test/start?&connectPort=9228&clientversionz=2"},
      {"", 1, "?connectPort=1&clientversionz=2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompleteGameAddress(c.address, c.port), c.completed) << c.address;
  }
}

class GameAddressFlowTest : public ::testing::Test {
 protected:
  // First port 9027, key file "hashkey.txt", fixed tick; every test starts from the same
  // uncompleted address.
  GameAddressFlowTest() : flow_(host_, {9027, "hashkey.txt"}, FixedTick) {
    flow_.SetGameAddress("http://g.test/start?sid=7");
  }
  // Requests the game address and forgets the calls that made.
  void Start() {
    ASSERT_TRUE(flow_.RequestGameAddress());
    host_.calls.clear();
    host_.requests.clear();
  }
  static std::string Answer(const std::string& cdn) {
    // The answer carries an unknown element and an escaped ampersand, which must come through as
    // "user=1&key=ab".
    return "<?xml version=\"1.0\"?>\n<root><asynUrl>http://g.test/asyn?u=1</asynUrl>"
           "<other>x</other><flashVars>user=1&amp;key=ab</flashVars><cdnUrl>" +
           cdn + "</cdnUrl></root>";
  }

  ScriptedHost host_;
  GameAddressFlow flow_;
};

TEST_F(GameAddressFlowTest, RequestsTheCompletedAddressOnTheBoundPort) {
  // The completed address carries the port actually bound, 9031, not the first port tried.
  host_.bind_result = 9031;
  ASSERT_TRUE(flow_.RequestGameAddress());
  EXPECT_EQ(
      host_.calls,
      (std::vector<std::string>{
          "bind 9027", "send 1 http://g.test/start?sid=7&connectPort=9031&clientversionz=2"}));
  EXPECT_EQ(flow_.GameAddress(), "http://g.test/start?sid=7&connectPort=9031&clientversionz=2");
  EXPECT_EQ(flow_.BoundPort(), 9031);
}

TEST_F(GameAddressFlowTest, NoPortBoundStopsWithAMessage) {
  // Both 0 and -2 count as no port: a message box, no request, and the address stays uncompleted.
  for (int32_t result : {0, -2}) {
    host_.calls.clear();
    host_.bind_result = result;
    EXPECT_FALSE(flow_.RequestGameAddress());
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"bind 9027", "box Bind port fail"}));
    EXPECT_EQ(flow_.GameAddress(), "http://g.test/start?sid=7");
  }
}

TEST_F(GameAddressFlowTest, UsableAnswerStartsTheKeyFile) {
  Start();
  // Order: the asyn request (tag 5), the content address, the flash vars, then the key file (tag
  // 2) with the tick as query.
  flow_.OnGameAddressAnswer(true, Bytes(Answer("http://c.test/cdn")), "A");
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"send 5 http://g.test/asyn?u=1",
                                                   "cdn http://c.test/cdn", "vars user=1&key=ab",
                                                   "send 2 http://c.test/cdn/hashkey.txt?1234"}));
}

TEST_F(GameAddressFlowTest, KeyFileAddressGetsExactlyOneSeparator) {
  struct Case {
    const char* cdn;
    const char* key_file;
  } cases[] = {
      {"http://c.test/cdn", "http://c.test/cdn/hashkey.txt?1234"},
      {"http://c.test/cdn/", "http://c.test/cdn/hashkey.txt?1234"},
      {"http://c.test/cdn\\", "http://c.test/cdn/hashkey.txt?1234"},
  };
  // Without a separator, with '/', or with '\': each gives exactly one '/' before the key-file
  // name.
  Start();
  for (const auto& c : cases) {
    host_.requests.clear();
    flow_.OnGameAddressAnswer(true, Bytes(Answer(c.cdn)), "A");
    ASSERT_EQ(host_.requests.size(), 2u) << c.cdn;
    EXPECT_EQ(host_.requests[1], std::make_pair(request_tag::kKeyFile, std::string(c.key_file)));
  }
}

TEST_F(GameAddressFlowTest, NotXmlIsFetchedAgainUpToTheLimit) {
  Start();
  const std::string address = flow_.GameAddress();
  // A cut-off document counts as not XML even though its root was opened.
  const std::string bodies[] = {"<html>busy</html>", "not xml at all",
                                "<root><flashVars>a</flashVars><cdnUrl>http://c/</cdnUrl>"};
  int answers = 0;
  // Each non-XML answer that is fetched again adds one request; the loop stops at the first answer
  // that adds none, and the limit of 100 ends it if that never happens.
  while (host_.requests.size() == static_cast<size_t>(answers)) {
    host_.calls.clear();
    // The three bodies take turns, so each kind of non-XML answer is repeated.
    flow_.OnGameAddressAnswer(true, Bytes(bodies[answers % 3]), address);
    ++answers;
    ASSERT_EQ(host_.calls[0], "status 3 fail 1 " + address);
    ASSERT_EQ(host_.calls[1], "progress 250");
    ASSERT_LE(answers, 100);
  }
  // The first request plus 21 repeats: 22 fetches in all.
  EXPECT_EQ(answers, 22);
  EXPECT_EQ(host_.requests.size(), 21u);
  for (const auto& r : host_.requests) {
    EXPECT_EQ(r, std::make_pair(request_tag::kGameAddress, address));
  }
  EXPECT_EQ(host_.calls.size(), 2u);  // the 22nd answer: status and bar only
}

TEST_F(GameAddressFlowTest, FailedTransferIsRetriedLater) {
  Start();
  // A broken transfer asks for a later retry of the address it came with ("A"), not of the stored
  // one, and leaves RetryCount at 0.
  flow_.OnGameAddressAnswer(false, Bytes("<root/>"), "A");
  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"status 3 fail 1 A", "progress 250", "retry 1 A"}));
  EXPECT_EQ(flow_.RetryCount(), 0);
}

TEST_F(GameAddressFlowTest, MissingOrEmptyValueIsAnXmlParamError) {
  const std::string bodies[] = {
      // empty flashVars
      "<root><flashVars></flashVars><cdnUrl>http://c/</cdnUrl><asynUrl>http://a/</asynUrl></root>",
      "<root><flashVars/><cdnUrl>http://c/</cdnUrl><asynUrl>http://a/</asynUrl></root>",
      // names are case-sensitive
      "<root><flashvars>v</flashvars><cdnUrl>http://c/</cdnUrl><asynUrl>http://a/</asynUrl></root>",
      // an element is no text
      "<root><flashVars>v</flashVars><cdnUrl><a/></cdnUrl><asynUrl>http://a/</asynUrl></root>",
      // asynUrl missing
      "<root><flashVars>v</flashVars><cdnUrl>http://c/</cdnUrl></root>",
  };
  Start();
  // Each malformed answer gives only the message box: no status, no request, no retry.
  for (const std::string& body : bodies) {
    host_.calls.clear();
    flow_.OnGameAddressAnswer(true, Bytes(body), "A");
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"box xml param error"})) << body;
  }
  EXPECT_EQ(flow_.RetryCount(), 0);
}

// The answer is read as the UTF-8 it declares: other bytes make it no
// answer at all (the XML reader would step past the text's end over a
// malformed sequence), while UTF-8 texts come through whole.
TEST(GameAddressAnswer, OnlyUtf8IsRead) {
  const std::string good =
      "<root><flashVars>name=星辰</flashVars><cdnUrl>http://c/</cdnUrl>"
      "<asynUrl>http://a/</asynUrl></root>";
  GameAddressAnswer answer;
  ASSERT_EQ(ParseGameAddressAnswer(Bytes(good), answer), AnswerStatus::kOk);
  EXPECT_EQ(answer.flash_vars, "name=星辰");
  // A stray 0xFF byte, a lead byte cut off at the end, and a valid answer followed by the first
  // two bytes of a three-byte sequence.
  const std::string bad[] = {
      "<root><flashVars>a\xFF"
      "b</flashVars><cdnUrl>http://c/</cdnUrl>"
      "<asynUrl>http://a/</asynUrl></root>",
      "<root><flashVars>a</flashVars><cdnUrl>http://c/</cdnUrl><asynUrl>http://a/&\xF1",
      good + "\xE6\x98",
  };
  for (const std::string& body : bad)
    EXPECT_EQ(ParseGameAddressAnswer(Bytes(body), answer), AnswerStatus::kNotXml) << body;
}

TEST_F(GameAddressFlowTest, RefusedContentAddressRequestsNoKeyFile) {
  Start();
  // The host refuses "x", so the asyn request and the flash vars are sent but no key file is
  // requested.
  flow_.OnGameAddressAnswer(true, Bytes(Answer("x")), "A");
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"send 5 http://g.test/asyn?u=1", "cdn x",
                                                   "vars user=1&key=ab"}));
}

// ---- The application side ----

// A loopback port held bound and listening, so the file server must skip it.
class TakenPort {
 public:
  TakenPort() {
    // The address is all zero apart from family and loopback address, so the port is 0 and the
    // system picks one; getsockname reads it back, and port_ stays -1 if any step fails.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~TakenPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

// Silences the dialog calls and keeps AppGameEntryHost's own binding, requests, content address
// and flash vars.
class DialogHost : public AppGameEntryHost {
 public:
  using AppGameEntryHost::AppGameEntryHost;
  void ShowStatus(int, bool, int, const std::string&) override {}
  void SetProgressPosition(int) override {}
  void ShowMessage(std::string_view) override {}
  void RetryLater(uint32_t, const std::string&) override {}
};

TEST(AppGameEntryHost, TakenPortIsSkipped) {
  // Low enough that the file server's 200 candidates stay valid ports.
  std::unique_ptr<TakenPort> taken;
  for (int i = 0; i < 50 && (!taken || taken->port() <= 0 || taken->port() > 65000); ++i)
    taken = std::make_unique<TakenPort>();
  ASSERT_GT(taken->port(), 0);
  ASSERT_LE(taken->port(), 65000);
  CCurlHttpClient http;
  fileserver::ResourceManager resources(http);
  LauncherApp app({http, resources, {}, {}, {}});
  DialogHost host(app, resources);
  // The first port tried is the taken one, so binding must move on.
  GameAddressFlow flow(host, {taken->port(), "hashkey.txt"});
  flow.SetGameAddress("http://g.test/start");
  ASSERT_TRUE(flow.RequestGameAddress());
  // The next free port (normally taken + 1; another program may hold it).
  EXPECT_GT(flow.BoundPort(), taken->port());
  // The bound port is one of the 200 tried from the first.
  EXPECT_LT(flow.BoundPort(), taken->port() + 200);
  EXPECT_EQ(flow.GameAddress(), "http://g.test/start?connectPort=" +
                                    std::to_string(flow.BoundPort()) + "&clientversionz=2");
  // Shuts the resource manager down before the objects it works with go out of scope.
  resources.Shutdown();
}

TEST(AppGameEntryHost, ContentAddressEndsWithOneSlash) {
  std::vector<std::string> boxes;
  // Catches every message box and answers OK, so nothing is shown; the previous presenter is put
  // back at the end.
  auto previous =
      platform::SetMessageBoxPresenter([&](std::string_view text, std::string_view, unsigned) {
        boxes.emplace_back(text);
        return platform::kIdOk;
      });
  struct Case {
    std::string given;
    std::string stored;
  } cases[] = {
      {"http://c.test/cdn\\", "http://c.test/cdn/"},
      {"http://c.test/cdn/", "http://c.test/cdn/"},
      {"http://c.test/cdn", "http://c.test/cdn/"},
      {"ab", "ab/"},
  };
  CCurlHttpClient http;
  fileserver::ResourceManager resources(http);
  LauncherApp app({http, resources, {}, {}, {}});
  DialogHost host(app, resources);
  for (const auto& c : cases) {
    // A trailing '\' becomes '/', an existing '/' is kept, and otherwise one is added: "ab"
    // becomes "ab/".
    EXPECT_TRUE(host.SetContentAddress(c.given));
    EXPECT_EQ(app.GetContentAddress(), c.stored);
  }
  // "x" is refused with a message box and the stored address is kept; the whole test shows just
  // that one box.
  EXPECT_FALSE(host.SetContentAddress("x"));
  EXPECT_EQ(app.GetContentAddress(), "ab/");  // unchanged
  EXPECT_EQ(boxes, (std::vector<std::string>{"cdn address is nill"}));
  platform::SetMessageBoxPresenter(previous);
}

}  // namespace
}  // namespace update
