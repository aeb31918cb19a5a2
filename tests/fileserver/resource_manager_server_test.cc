// The resource manager's file-server half: binding, serving, shutdown.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fileserver/resource_manager.h"
#include "fileserver/session_protocol.h"
#include "fileserver/session_server.h"
#include "http/http_client.h"
#include "tests/fileserver/cdn_test_server.h"
#include "tests/fileserver/session_server_test_util.h"
#include "tests/fileserver/session_test_client.h"

namespace fileserver {
namespace {

using fileserver::testing::Crc;
using fileserver::testing::Scrambled;
using fileserver::testing::TempDir;
using fileserver::testing::WriteBytes;
using fileserver::testing::WriteDictionary;

// A loopback port that something listens on.
class TakenPort {
 public:
  // Binds a loopback socket to port 0, listens, and reads back the port the system chose. If any
  // step fails, port_ stays -1, which the tests catch with ASSERT_GT.
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads and rewrites the length, so it must start at the address size.
    socklen_t length = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~TakenPort() {
    // Closing the socket frees the port.
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = -1;
};

class ResourceManagerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_ = std::make_unique<CCurlHttpClient>();
    ASSERT_TRUE(http_->Start());
    manager_ = std::make_unique<ResourceManager>(*http_);
  }
  // The manager is built on *http_, so it is destroyed first.
  void TearDown() override {
    manager_.reset();
    http_.reset();
  }

  // Outlives the HTTP client, whose kept-alive connections would otherwise
  // hold the server's stop.
  fileserver_test::CdnTestServer cdn_;
  std::unique_ptr<CCurlHttpClient> http_;
  std::unique_ptr<ResourceManager> manager_;
};

// BindPort, given a taken port, moves up to a free one less than 200 ports higher. Before any
// bind, StartServing fails. After Shutdown the server is gone, open sessions are closed, new
// connections are refused and the dictionary is released.
TEST_F(ResourceManagerServerTest, BindsTheNextFreePortAndServesUntilShutdown) {
  ResourceManager& manager = *manager_;
  TakenPort taken;
  ASSERT_GT(taken.port(), 0);
  // Leaves room for the up to 200 ports the search may move up.
  ASSERT_LT(taken.port(), 65535 - 200);
  EXPECT_FALSE(manager.StartServing());

  const int32_t port = manager.BindPort(taken.port());
  ASSERT_GT(port, taken.port());
  ASSERT_LT(port, taken.port() + 200);
  ASSERT_NE(manager.GetServer(), nullptr);
  EXPECT_EQ(manager.GetServer()->GetName(), "FileSrv");
  EXPECT_EQ(manager.GetServer()->GetHost(), "localhost");
  // A second BindPort returns the port already bound instead of binding again.
  EXPECT_EQ(manager.BindPort(taken.port()), port);  // bound already

  TempDir root;
  const std::string cache = root.path() + "/";
  // The cache file is stored scrambled, and the dictionary holds the value Crc gives for the plain
  // content, so the request below is a cache hit.
  WriteBytes(cache + "a.swf", Scrambled("cached"));
  WriteDictionary(cache + "hashdict.txt", {{"a.swf", Crc("cached")}});

  // All of the serving setup is done before the client connects.
  manager.SetSuffixList(kDefaultSuffixList);
  ASSERT_TRUE(manager.StartServing());
  ASSERT_TRUE(manager.LoadHashDictionary(cache + "hashdict.txt"));
  manager.SetLocalDirectory(cache);
  manager.SetResourceAddress(cdn_.BaseUrl());

  SessionTestClient client;
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(client.SendGetFile(1, 2, 3, "t", "a.swf"));
  auto reply = client.ReadReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, kFileStatusOk);
  EXPECT_EQ(reply->data, "cached");
  ASSERT_TRUE(client.SendGetFile(1, 2, 3, "t", "missing.swf"));
  reply = client.ReadReply();
  ASSERT_TRUE(reply);
  // Neither the cache nor the dictionary has the name, so the reply carries the CDN base URL
  // followed by the name.
  EXPECT_EQ(reply->address, cdn_.BaseUrl() + "missing.swf");

  manager.Shutdown();
  EXPECT_EQ(manager.GetServer(), nullptr);
  // With a 2000 ms wait, ReadReply gets nothing back because the session was closed.
  EXPECT_FALSE(client.ReadReply(2000));  // closed
  // Shutdown also releases the dictionary, so the lookup gives 0, its value for unknown names.
  EXPECT_EQ(manager.LookupCheckValue("a.swf"), 0);
  SessionTestClient late;
  EXPECT_FALSE(late.ConnectRaw(port));
}

TEST_F(ResourceManagerServerTest, PortZeroBindsNothing) {
  ResourceManager& manager = *manager_;
  // Port 0 means no server at all, not a port picked by the system.
  EXPECT_EQ(manager.BindPort(0), 0);
  EXPECT_EQ(manager.GetServer(), nullptr);
  EXPECT_FALSE(manager.StartServing());
}

TEST_F(ResourceManagerServerTest, TooLongCacheDirectoryKeepsThePreviousOne) {
  ResourceManager& manager = *manager_;
  ASSERT_GT(manager.BindPort(20000), 0);
  manager.SetLocalDirectory("/cache/");
  // A 302-character directory is ignored and the previous one stays.
  manager.SetLocalDirectory("/" + std::string(300, 'd') + "/");
  EXPECT_EQ(manager.GetServer()->GetDefaultLocalDirectory(), "/cache/");
  manager.SetResourceAddress("http://cdn.example/" + std::string(200, 'p'));
  // An over-long address comes back 127 characters long.
  EXPECT_EQ(manager.GetServer()->GetDefaultResourceAddress().size(), 127u);
}

// The id of no running process (from the top of the id range down).
long EndedProcessId() {
  // Signal 0 only checks whether the process exists. ESRCH means none exists, while EPERM means
  // one exists that is not ours, so the search goes on. The result is 0 if every id above 1000 is
  // in use.
  for (long pid = 4194303; pid > 1000; --pid)
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return pid;
  return 0;
}

// Setting the cache directory removes writers' temporaries. Those of ended processes are removed
// at once, and those of live processes, this one included, only when 20 minutes old. Files that
// only resemble a temporary's name stay.
TEST(ResourceManagerCacheTest, SettingTheCacheDirectoryRemovesWritersLeftovers) {
  TempDir root;
  const std::string cache = root.path() + "/";
  const long gone = EndedProcessId();
  const long self = ::getpid();
  const long other = ::getppid();  // alive: another launcher writing now
  auto temp = [](const std::string& name, long pid) {
    // For example, a.swf of process 123 gives ".a.swf.123-7.tmp".
    return "." + name + "." + std::to_string(pid) + "-7.tmp";
  };
  struct Case {
    std::string path;  // under the cache
    bool old;          // last written 20 minutes ago
    bool removed;
  };
  const std::vector<Case> cases = {
      {temp("a.swf", gone), false, true},
      {"deep/er/" + temp("b.png", gone), false, true},
      {"hashdict.txt.tmp." + std::to_string(gone) + ".3", false, true},
      {temp("c.swf", self), false, false},  // this process's, in flight
      {temp("d.swf", self), true, true},    // an earlier process with this id
      {temp("e.swf", other), false, false},
      {temp("f.swf", other), true, true},
      // Not a writer's temporary: resources, and look-alikes in the wrong place.
      {"a.swf", true, false},
      {".hidden.tmp", true, false},
      {"sub/x.tmp." + std::to_string(gone) + ".1", true, false},
      {"." + std::to_string(gone) + "-1.tmp", true, false},
  };
  for (const Case& c : cases) {
    WriteBytes(cache + c.path, "x");
    if (c.old) {
      // Backdates the modification time by 20 minutes. Files not marked old carry the time they
      // were just written.
      std::filesystem::last_write_time(
          cache + c.path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(20));
    }
  }

  // Nothing is fetched here, so a client that was never started is enough.
  CCurlHttpClient http;  // not started: no file is fetched
  ResourceManager manager(http);
  manager.SetLocalDirectory(cache);
  for (const Case& c : cases)
    EXPECT_EQ(std::filesystem::exists(cache + c.path), !c.removed) << c.path;
  manager.Shutdown();
}

}  // namespace
}  // namespace fileserver
