// Client information: the network address's form, the echo page's parsing,
// and the public-address query against a loopback echo server.

#include "gamewindow/client_info.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/local_http_server.h"

namespace {

using gamewindow::ParsePublicAddress;

TEST(NetworkAddress, IsSixLowercaseHexBytes) {
  const std::string address = gamewindow::NetworkAddress();
  EXPECT_TRUE(std::regex_match(address, std::regex("([0-9a-f]{2}-){5}[0-9a-f]{2}"))) << address;
}

TEST(ParsePublicAddress, TakesTheFirstBracketedLine) {
  struct Case {
    const char* page;
    const char* expected;  // nullptr: no address
  } cases[] = {
      {"[1.2.3.4]", "1.2.3.4"},
      {"<html><body>Your IP: [203.0.113.7] from somewhere</body></html>", "203.0.113.7"},
      {"no brackets\r\nhere [ 8.8.8.8 ]\r\n[9.9.9.9]\r\n", "8.8.8.8"},
      {"only [ open\nonly ] close\n[10.0.0.1]", "10.0.0.1"},
      {"] before [\n[10.0.0.2]", "10.0.0.2"},
      {"[2001:db8::1] and [1.1.1.1]", "2001:db8::1"},
      {"a [1.2.3.4] b [5.6.7.8]", "1.2.3.4"},
      {"", nullptr},
      {"no address at all\n", nullptr},
      {"[]", nullptr},
      // Anything but an address's characters is refused: the value travels
      // on in a comma-separated list.
      {"[1.2.3.4,evil]", nullptr},
      {"[<script>]", nullptr},
      {"[1111:2222:3333:4444:5555:6666:7777:8888:9999:aaaa]", nullptr},
  };
  for (const Case& c : cases) {
    const auto got = ParsePublicAddress(c.page);
    if (c.expected) {
      EXPECT_EQ(got.value_or("<none>"), c.expected) << c.page;
    } else {
      EXPECT_FALSE(got) << c.page << " -> " << *got;
    }
  }
}

// An echo server on 127.0.0.1 whose /ic.asp answers `body` after `delay`.
class EchoServer {
 public:
  EchoServer(std::string body, std::chrono::milliseconds delay = {}) {
    httplib::Server& server = server_.server();
    server.Get("/ic.asp", [body, delay, this](const httplib::Request&, httplib::Response& res) {
      if (delay.count() > 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, delay, [this] { return stopping_; });
      }
      res.set_content(body, "text/html");
    });
    server.Get("/moved/ic.asp", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(Url("/ic.asp"));
    });
    server_.Start();
  }
  // Wakes a delayed answer, then stops.
  ~EchoServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    server_.Stop();
  }
  std::string Url(const std::string& path = "") const { return server_.Url(path); }

 private:
  test_support::LocalHttpServer server_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

class QueryPublicAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback only, whatever proxy the machine has.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
};

TEST_F(QueryPublicAddressTest, ReadsTheBracketedAddress) {
  EchoServer server("<html>\n<body>Current IP: [1.2.3.4]</body>\n</html>\n");
  EXPECT_EQ(gamewindow::QueryPublicAddress(server.Url(), 3000).value_or("<none>"), "1.2.3.4");
  // A trailing separator in the setting and a redirect change nothing.
  EXPECT_EQ(gamewindow::QueryPublicAddress(server.Url("/"), 3000).value_or("<none>"), "1.2.3.4");
  EXPECT_EQ(gamewindow::QueryPublicAddress(server.Url("/moved"), 3000).value_or("<none>"),
            "1.2.3.4");
}

TEST_F(QueryPublicAddressTest, FailsWithoutAnAddress) {
  EchoServer server("Current IP: 1.2.3.4\n");
  EXPECT_FALSE(gamewindow::QueryPublicAddress(server.Url(), 3000));
  // Not found (the server has no such page), empty setting, other schemes.
  EXPECT_FALSE(gamewindow::QueryPublicAddress(server.Url("/nothing"), 3000));
  EXPECT_FALSE(gamewindow::QueryPublicAddress("", 3000));
  EXPECT_FALSE(gamewindow::QueryPublicAddress("file:///etc", 3000));
}

TEST_F(QueryPublicAddressTest, GivesUpOnARefusedOrSilentServer) {
  // A bound port that never listens refuses at once.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  EXPECT_FALSE(gamewindow::QueryPublicAddress(refused, 3000));
  close(fd);

  // A server that answers after 20 s: the query ends at its timeout, well
  // before the answer would come.
  EchoServer slow("[1.2.3.4]", std::chrono::seconds(20));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(gamewindow::QueryPublicAddress(slow.Url(), 300));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
