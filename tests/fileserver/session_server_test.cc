// The file server against a real HTTP server: cache hits, downloads, their
// sharing, failures, refused names and addresses, concurrency and stop.

#include "fileserver/session_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fileserver/resource_manager.h"
#include "fileserver/session_client.h"
#include "fileserver/session_protocol.h"
#include "http/cache_file_writer.h"
#include "http/http_client.h"
#include "tests/fileserver/session_server_fixture.h"
#include "tests/fileserver/session_server_test_util.h"
#include "tests/fileserver/session_test_client.h"
#include "tests/zklib/fed_socket.h"
#include "tests/zklib/socket_test_util.h"
#include "zklib/log.h"
#include "zklib/tick.h"

namespace fileserver {
namespace {

using namespace std::chrono_literals;
using fileserver::testing::Crc;
using fileserver::testing::RandomBytes;
using fileserver::testing::ReadBytes;
using fileserver::testing::Scrambled;
using fileserver::testing::TempDir;
using fileserver::testing::WaitForFile;
using fileserver::testing::WaitUntil;
using fileserver::testing::WriteBytes;
using fileserver::testing::WriteDictionary;
using fileserver_test::CdnTestServer;

// Counts the server's "gets file" messages: each is logged when a request
// goes to the download path, right before the download is joined or
// started.
std::atomic<int> fetch_messages{0};

// Log sink that counts only messages starting with "gets file ". It returns the full length, as if
// the text had been written.
int32_t CountFetches(int level, const char* text, int length) {
  (void)level;
  if (std::string_view(text, static_cast<size_t>(length)).starts_with("gets file "))
    fetch_messages.fetch_add(1);
  return length;
}

class SessionServerTest : public fileserver::testing::SessionServerFixture {
 protected:
  // The sink is removed before the server goes, so a counter set in one test does not stay for
  // later tests.
  void TearDown() override {
    zklib::SetLogSink(nullptr);
    SessionServerFixture::TearDown();
  }

  void LoadDictionary(const std::vector<std::pair<std::string, int32_t>>& records) {
    // The dictionary is written under the temporary root, not the cache, so it never counts as a
    // cached file. A failed load stops the test.
    const std::string path = root_.path() + "/hashdict.txt";
    WriteDictionary(path, records);
    ASSERT_TRUE(resources_->LoadHashDictionary(path));
  }

  // Stores `content` in the cache as the HTTP client's writer would.
  void Cache(const std::string& name, const std::string& content) {
    // Cached files are kept scrambled. An unscrambled test copy would fail its check and be
    // fetched again.
    WriteBytes(cache_ + name, Scrambled(content));
  }

  std::unique_ptr<SessionTestClient> Connect() {
    // EXPECT rather than ASSERT because the helper returns a value. After a failed connect the
    // client is still returned, and its later sends and reads fail the test.
    auto client = std::make_unique<SessionTestClient>();
    EXPECT_TRUE(client->Connect(port_));
    return client;
  }

  // One request on `client`, and its reply.
  tagFileReply Get(SessionTestClient& client, const std::string& name, uint32_t echo = 7) {
    // The three echoes are echo, echo + 1 and echo + 2, and the tag carries the name. Together
    // they tie each reply to its request.
    EXPECT_TRUE(client.SendGetFile(echo, echo + 1, echo + 2, "tag-" + name, name));
    const auto reply = client.ReadReply();
    EXPECT_TRUE(reply) << name;
    // With no reply, a default reply is returned so the caller's field checks fail instead of
    // crashing.
    return reply.value_or(tagFileReply{});
  }
};

// Covers an empty file, a 3-byte file, a nested path and a 200001-byte file.
TEST_F(SessionServerTest, MatchingCachedFilesAreAnsweredWithoutFetching) {
  // Listed names are checked by CRC, unlisted ones by size; the big one
  // takes several read chunks, the 3-byte one has no whole word scrambled.
  const std::map<std::string, std::string> files = {{"a.swf", RandomBytes(1000, 1)},
                                                    {"deep/dir/big.swf", RandomBytes(200001, 2)},
                                                    {"empty.swf", ""},
                                                    {"three.txt", "xyz"},
                                                    {"data.bin", RandomBytes(300, 3)}};
  std::vector<std::pair<std::string, int32_t>> records;
  for (const auto& [name, content] : files) {
    Cache(name, content);
    // The ".bin" entry gets its byte count as its dictionary value; every other name gets its CRC.
    records.emplace_back(
        name, name.ends_with(".bin") ? static_cast<int32_t>(content.size()) : Crc(content));
  }
  LoadDictionary(records);

  auto client = Connect();
  // Echo steps by 10 per file, so the three echoes of one request never overlap those of the next.
  uint32_t echo = 100;
  for (const auto& [name, content] : files) {
    const tagFileReply reply = Get(*client, name, echo);
    EXPECT_EQ(reply.status, kFileStatusOk) << name;
    EXPECT_EQ(reply.size, content.size()) << name;
    EXPECT_TRUE(reply.data == content) << name;
    EXPECT_EQ(reply.tag, "tag-" + name);
    EXPECT_EQ(reply.echo1, echo);
    EXPECT_EQ(reply.echo2, echo + 1);
    EXPECT_EQ(reply.echo3, echo + 2);
    echo += 10;
  }
  // Every file was a hit, so the content server saw no request.
  EXPECT_EQ(cdn_.TotalHits(), 0);
}

// The reply carries the plain bytes while the cache gets the scrambled ones. WaitForFile polls
// because the store may finish after the reply.
TEST_F(SessionServerTest, MissIsFetchedAnsweredAndCachedScrambled) {
  const std::string content = RandomBytes(600, 4);
  cdn_.Put("dir/x.swf", content);
  LoadDictionary({{"dir/x.swf", Crc(content)}});

  auto client = Connect();
  tagFileReply reply = Get(*client, "dir/x.swf");
  EXPECT_EQ(reply.status, kFileStatusOk);
  EXPECT_TRUE(reply.data == content);
  EXPECT_TRUE(WaitForFile(cache_ + "dir/x.swf", Scrambled(content)));

  // Now a cache hit.
  reply = Get(*client, "dir/x.swf");
  EXPECT_EQ(reply.status, kFileStatusOk);
  EXPECT_TRUE(reply.data == content);
  // One hit in total shows that the second request was served from the cache.
  EXPECT_EQ(cdn_.Hits("dir/x.swf"), 1);
}

// The cached copy has the right size but different bytes, so only the CRC check can reject it.
TEST_F(SessionServerTest, StaleCachedFileIsFetchedAndReplaced) {
  const std::string fresh = RandomBytes(700, 5);
  Cache("s.swf", RandomBytes(700, 6));
  cdn_.Put("s.swf", fresh);
  LoadDictionary({{"s.swf", Crc(fresh)}});

  auto client = Connect();
  const tagFileReply reply = Get(*client, "s.swf");
  EXPECT_EQ(reply.status, kFileStatusOk);
  EXPECT_TRUE(reply.data == fresh);
  EXPECT_TRUE(WaitForFile(cache_ + "s.swf", Scrambled(fresh)));
}

TEST_F(SessionServerTest, NameMissingFromTheDictionaryIsFetchedEveryTime) {
  // A file without "." has the check value 0, which an absent name also
  // looks up as; it still must not count as confirmed.
  Cache("noext", "abc");
  cdn_.Put("noext", "abc");
  LoadDictionary({});

  auto client = Connect();
  EXPECT_EQ(Get(*client, "noext").status, kFileStatusOk);
  EXPECT_EQ(Get(*client, "noext").status, kFileStatusOk);
  // Two hits mean the cached copy counted as confirmed for neither request.
  EXPECT_EQ(cdn_.Hits("noext"), 2);
}

// A failed fetch still returns the tag and the echoes. The size is the length of the content
// server's error body, and the address is the base URL plus the name.
TEST_F(SessionServerTest, RemoteFailureAnswersStatusOneAndLeavesTheCacheAlone) {
  const std::string ok = RandomBytes(50, 7);
  cdn_.Put("ok.swf", ok);
  LoadDictionary({{"gone.swf", 1234}, {"ok.swf", Crc(ok)}});

  auto client = Connect();
  const tagFileReply reply = Get(*client, "gone.swf", 3);
  EXPECT_EQ(reply.status, kFileStatusFailed);
  EXPECT_EQ(reply.size, std::strlen(fileserver_test::kNotFoundBody));
  EXPECT_EQ(reply.address, cdn_.BaseUrl() + "gone.swf");
  EXPECT_EQ(reply.tag, "tag-gone.swf");
  EXPECT_EQ(reply.echo1, 3u);

  // A later download is stored; the failed one never is.
  EXPECT_EQ(Get(*client, "ok.swf").status, kFileStatusOk);
  EXPECT_TRUE(WaitForFile(cache_ + "ok.swf", Scrambled(ok)));
  EXPECT_FALSE(std::filesystem::exists(cache_ + "gone.swf"));
}

// With the HTTP client stopped, a miss gets an immediate failed reply with size 0 and the address
// it would have fetched.
TEST_F(SessionServerTest, MissesAreAnsweredAsFailedOnceTheHttpClientStopped) {
  const std::string content = RandomBytes(64, 9);
  cdn_.Put("late.swf", content);
  LoadDictionary({{"late.swf", Crc(content)}});
  http_->Stop();

  auto client = Connect();
  // Twice: a refused download is not left behind for the next request to
  // wait on (which would never be answered).
  for (uint32_t echo : {1u, 2u}) {
    const tagFileReply reply = Get(*client, "late.swf", echo);
    EXPECT_EQ(reply.status, kFileStatusFailed);
    EXPECT_EQ(reply.size, 0u);
    EXPECT_EQ(reply.address, cdn_.BaseUrl() + "late.swf");
    EXPECT_EQ(reply.echo1, echo);
  }
}

TEST_F(SessionServerTest, DownloadOutlivesItsConnection) {
  const std::string content = RandomBytes(900, 8);
  cdn_.Put("slow.swf", content);
  cdn_.Hold("slow.swf");
  LoadDictionary({{"slow.swf", Crc(content)}});

  auto gone = Connect();
  ASSERT_TRUE(gone->SendGetFile(1, 2, 3, "t", "slow.swf"));
  // Waiting until the held request reaches the content server ensures the download is in flight
  // when the client closes.
  ASSERT_TRUE(cdn_.WaitForHeldArrived(1, 10s));
  gone->Close();
  // The server notices the close before the download ends.
  std::this_thread::sleep_for(100ms);
  cdn_.ReleaseAll();
  EXPECT_TRUE(WaitForFile(cache_ + "slow.swf", Scrambled(content)));

  // The server goes on serving.
  auto next = Connect();
  EXPECT_EQ(Get(*next, "slow.swf").status, kFileStatusOk);
  // A single hit: the new connection reads the copy stored by the first download.
  EXPECT_EQ(cdn_.Hits("slow.swf"), 1);
}

// Four requests from three connections ask for one file. Four "gets file" lines show that all of
// them reached the download path before the release. Connection c then closes while waiting.
TEST_F(SessionServerTest, RequestsForAFileInFlightShareOneDownload) {
  const std::string content = RandomBytes(5000, 9);
  cdn_.Put("dup.swf", content);
  cdn_.Hold("dup.swf");
  LoadDictionary({{"dup.swf", Crc(content)}});
  fetch_messages = 0;
  zklib::SetLogSink(&CountFetches);

  auto a = Connect();
  auto b = Connect();
  auto c = Connect();
  ASSERT_TRUE(a->SendGetFile(11, 12, 13, "a1", "dup.swf"));
  ASSERT_TRUE(a->SendGetFile(21, 22, 23, "a2", "dup.swf"));
  ASSERT_TRUE(b->SendGetFile(31, 32, 33, "b1", "dup.swf"));
  ASSERT_TRUE(c->SendGetFile(41, 42, 43, "c1", "dup.swf"));
  ASSERT_TRUE(WaitUntil([] { return fetch_messages.load() == 4; }));
  ASSERT_TRUE(cdn_.WaitForHeldArrived(1, 10s));
  c->Close();  // a waiter that is gone is skipped
  std::this_thread::sleep_for(100ms);
  cdn_.ReleaseAll();

  std::map<std::string, tagFileReply> replies;
  // Replies come in no fixed order, so they are keyed by tag. Connection a is read twice because
  // it sent two requests.
  for (SessionTestClient* client : {a.get(), a.get(), b.get()}) {
    const auto reply = client->ReadReply();
    ASSERT_TRUE(reply);
    replies[reply->tag] = *reply;
  }
  ASSERT_EQ(replies.size(), 3u);
  const std::map<std::string, uint32_t> echoes = {{"a1", 11}, {"a2", 21}, {"b1", 31}};
  for (const auto& [tag, echo] : echoes) {
    const tagFileReply& reply = replies[tag];
    EXPECT_EQ(reply.status, kFileStatusOk) << tag;
    EXPECT_TRUE(reply.data == content) << tag;
    EXPECT_EQ(reply.echo1, echo);
    EXPECT_EQ(reply.echo2, echo + 1);
    EXPECT_EQ(reply.echo3, echo + 2);
  }
  EXPECT_EQ(cdn_.Hits("dup.swf"), 1);
  EXPECT_TRUE(WaitForFile(cache_ + "dup.swf", Scrambled(content)));
  // Only three replies exist. a waits 100 ms to show nothing more arrives; b is checked without
  // waiting.
  EXPECT_TRUE(a->ExpectSilence(100));
  EXPECT_TRUE(b->ExpectSilence(0));
}

// Each unsafe name gets status failed, size 0 and its address. Nothing is fetched or stored, and
// the file next to the cache is left untouched even though its dictionary values match.
TEST_F(SessionServerTest, UnsafeNamesAreNeitherOpenedFetchedNorStored) {
  // A file next to the cache, listed with its right value, that a careless
  // server would serve.
  const std::string secret = "secret content";
  const std::string outside = root_.path() + "/outside.swf";
  WriteBytes(outside, Scrambled(secret));
  LoadDictionary({{"../outside.swf", Crc(secret)},
                  {"sub/../../outside.swf", Crc(secret)},
                  {outside, Crc(secret)}});

  struct Case {
    std::string name;     // as sent
    std::string address;  // expected in the reply, after the base address
  };
  const std::vector<Case> cases = {
      {"../outside.swf", "../outside.swf"},
      {"sub/../../outside.swf", "sub/../../outside.swf"},
      {"..", ".."},
      {outside, outside},
      {"a\\..\\..\\outside.swf", "a\\..\\..\\outside.swf"},
      {std::string("ok.swf\0/../../outside.swf", 25), "ok.swf"},
      {"", ""},
  };
  auto client = Connect();
  for (const Case& c : cases) {
    // For the name with an embedded NUL, the reply's address stops at the NUL. The request is
    // still refused and nothing is fetched.
    const tagFileReply reply = Get(*client, c.name);
    EXPECT_EQ(reply.status, kFileStatusFailed) << c.address;
    EXPECT_EQ(reply.size, 0u) << c.address;
    EXPECT_EQ(reply.address, cdn_.BaseUrl() + c.address);
  }
  EXPECT_EQ(cdn_.TotalHits(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(cache_));
  EXPECT_EQ(ReadBytes(outside), Scrambled(secret));
}

// Each command carries a directory and a base address for this connection. probe.swf is not on the
// content server, so the address in a miss's reply shows which base is in use.
TEST_F(SessionServerTest, SetAddressesTakesOnlyCacheDirectoriesAndWebAddresses) {
  Cache("root.swf", "in the root");
  Cache("sub/inner.swf", "in the subdirectory");
  LoadDictionary({{"root.swf", Crc("in the root")}, {"inner.swf", Crc("in the subdirectory")}});
  auto client = Connect();

  // Each refused value leaves the previous one: the root's file is still a
  // hit and a missing file is still fetched from the first address.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"/tmp/", "file:///etc/"},
      {root_.path() + "/", "ftp://127.0.0.1/"},
      {cache_ + "../", ""},
      {cache_ + "sub/../../", "http://"},
      {"cache/", "javascript:alert(1)"},
      {"", "http://host with space/"},
      {std::string(200, 'x'), "http://" + std::string(200, 'y')},
  };
  // The values of each refused pair are all left unapplied, even where only one of them is bad.
  for (const auto& [directory, address] : refused) {
    ASSERT_TRUE(client->SendSetAddresses(directory, address));
    const tagFileReply hit = Get(*client, "root.swf");
    EXPECT_EQ(hit.status, kFileStatusOk) << directory;
    const tagFileReply miss = Get(*client, "probe.swf");
    EXPECT_EQ(miss.address, cdn_.BaseUrl() + "probe.swf") << address;
  }

  // A subdirectory of the cache and another web address, both without their
  // final separator.
  ASSERT_TRUE(client->SendSetAddresses(cache_ + "sub", cdn_.BaseUrl() + "alt"));
  const tagFileReply hit = Get(*client, "inner.swf");
  EXPECT_EQ(hit.status, kFileStatusOk);
  EXPECT_EQ(hit.data, "in the subdirectory");
  const tagFileReply miss = Get(*client, "probe.swf");
  EXPECT_EQ(miss.status, kFileStatusFailed);
  EXPECT_EQ(miss.address, cdn_.BaseUrl() + "alt/probe.swf");
}

// The per-connection directory from SendSetAddresses is not enough to cache into.
TEST_F(SessionServerTest, ConnectionWithoutCacheDirectoryFetchesWithoutStoring) {
  // Without a cache directory from the manager there is nothing to store
  // into, and nothing command 1 may choose.
  ASSERT_TRUE(server_->SetDefaultLocalDirectory(""));
  cdn_.Put("a.swf", "remote");
  LoadDictionary({{"a.swf", Crc("remote")}});
  auto client = Connect();
  ASSERT_TRUE(client->SendSetAddresses(cache_, cdn_.BaseUrl()));
  for (int i = 0; i < 2; ++i) {
    const tagFileReply reply = Get(*client, "a.swf");
    EXPECT_EQ(reply.status, kFileStatusOk);
    EXPECT_EQ(reply.data, "remote");
  }
  // Two hits and an empty cache: nothing was stored between the requests.
  EXPECT_EQ(cdn_.Hits("a.swf"), 2);
  EXPECT_TRUE(std::filesystem::is_empty(cache_));
}

// The content server answers each name from its list in turn. A download that fails its CRC is
// fetched once more, so every name sees two hits. The reply is failed only if the second copy also
// fails, and then its size is the second copy's.
TEST_F(SessionServerTest, DownloadThatFailsItsCheckIsFetchedOnceMoreAndNeverHandedOut) {
  const std::string good = RandomBytes(4000, 10);
  const std::string damaged = RandomBytes(4000, 11);
  const std::string other = RandomBytes(4000, 12);
  struct Case {
    std::string name;
    std::vector<std::string> answers;  // of the content server, in turn
    uint8_t status;
    size_t size;
  };
  const std::vector<Case> cases = {
      {"damaged-once.swf", {damaged, good}, kFileStatusOk, good.size()},
      {"cut-once.swf", {good.substr(0, 1500), good}, kFileStatusOk, good.size()},
      {"damaged-twice.swf", {damaged, other}, kFileStatusFailed, other.size()},
  };
  std::vector<std::pair<std::string, int32_t>> records;
  for (const Case& c : cases) {
    cdn_.PutSequence(c.name, c.answers);
    Cache(c.name, "an older copy");
    // Every name expects the CRC of `good`, so the damaged and cut answers fail their check.
    records.emplace_back(c.name, Crc(good));
  }
  LoadDictionary(records);
  // The capture starts before the requests so it catches the server's error line.
  sockettest::LogCapture log;

  auto client = Connect();
  for (const Case& c : cases) {
    const tagFileReply reply = Get(*client, c.name);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.size, c.size) << c.name;
    if (c.status == kFileStatusOk) {
      EXPECT_TRUE(reply.data == good) << c.name;
      EXPECT_TRUE(WaitForFile(cache_ + c.name, Scrambled(good))) << c.name;
    } else {
      EXPECT_EQ(reply.address, cdn_.BaseUrl() + c.name);
    }
    EXPECT_EQ(cdn_.Hits(c.name), 2) << c.name;
  }
  // Both check values of the failure are logged; the cache keeps its copy.
  EXPECT_TRUE(log.Contains(zklib::kLogError, "damaged-twice.swf check value " +
                                                 std::to_string(Crc(other)) + ", expected " +
                                                 std::to_string(Crc(good))));
  // The pause gives any store time to happen before the test checks that none did.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(ReadBytes(cache_ + "damaged-twice.swf"), Scrambled("an older copy"));
}

TEST_F(SessionServerTest, LongNamesAreServedWholeOrRefusedNeverCut) {
  // `length` bytes of `fill` in components of 9, ending ".swf".
  auto name_of = [](size_t length, char fill) {
    std::string name;
    while (name.size() + 4 < length) name.push_back(name.size() % 10 == 9 ? '/' : fill);
    if (name.back() == '/') name.back() = fill;
    return name + ".swf";
  };
  // The request buffer used to keep 127 bytes: a longer name was cut to
  // this prefix, which is another file here.
  const std::string prefix = name_of(127, 'p');
  // The lengths are 127 + 73 = 200 and 127 + 128 = 255, which are served, and 127 + 129 = 256,
  // which is refused.
  const std::string longer = prefix + name_of(73, 'q');
  const std::string longest = prefix + name_of(128, 'r');
  const std::string too_long = prefix + name_of(129, 's');
  ASSERT_EQ(longer.size(), 200u);
  ASSERT_EQ(longest.size(), 255u);
  ASSERT_EQ(too_long.size(), 256u);
  Cache(prefix, "the prefix's file");
  cdn_.Put(longer, "the longer file");
  cdn_.Put(longest, "the longest file");
  cdn_.Put(too_long, "never fetched");
  LoadDictionary({{prefix, Crc("the prefix's file")},
                  {longer, Crc("the longer file")},
                  {longest, Crc("the longest file")}});

  auto client = Connect();
  EXPECT_EQ(Get(*client, prefix).data, "the prefix's file");
  EXPECT_EQ(Get(*client, longer).data, "the longer file");
  EXPECT_EQ(Get(*client, longest).data, "the longest file");
  EXPECT_TRUE(WaitForFile(cache_ + longest, Scrambled("the longest file")));
  EXPECT_EQ(Get(*client, longest).data, "the longest file");  // from the cache
  const tagFileReply refused = Get(*client, too_long);
  EXPECT_EQ(refused.status, kFileStatusFailed);
  EXPECT_EQ(refused.size, 0u);
  EXPECT_EQ(refused.address, cdn_.BaseUrl() + too_long);
  EXPECT_EQ(cdn_.Hits(too_long), 0);
  // The second request for the longest name was a cache hit, so it still has one fetch.
  EXPECT_EQ(cdn_.Hits(longest), 1);
}

// The cache writer waits for the test before it stores, and then stores
// or fails as the test chose.
class HeldWriterTest : public SessionServerTest {
 protected:
  // The writer counts each store attempt and wakes waiters, then blocks until Release. It then
  // either fails with the chosen errno or writes through the normal cache writer.
  CCurlHttpClient::Options HttpOptions() override {
    CCurlHttpClient::Options options;
    options.cache_writer = [this](const std::string& path, const std::vector<uint8_t>& body,
                                  int* error) {
      std::unique_lock lock(mutex_);
      ++writes_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      if (fail_with_ != 0) {
        *error = fail_with_;
        return false;
      }
      return http_detail::WriteCacheFile(path, body, error);
    };
    return options;
  }
  bool WaitForWrites(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return writes_ >= count; });
  }
  void Release(int fail_with) {
    std::lock_guard lock(mutex_);
    released_ = true;
    fail_with_ = fail_with;
    changed_.notify_all();
  }
  void TearDown() override {
    // Releasing first lets a still-blocked writer return before the HTTP client is destroyed.
    Release(0);
    SessionServerTest::TearDown();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int writes_ = 0;
  bool released_ = false;
  int fail_with_ = 0;
};

TEST_F(HeldWriterTest, RequestsBeforeTheStoreAreAnsweredFromTheDownloadNotFetchedAgain) {
  // One round with a successful store and one with ENOSPC. Each round uses its own file name and
  // resets the counters.
  for (const int fail_with : {0, ENOSPC}) {
    SCOPED_TRACE(fail_with);
    const std::string name = "gap" + std::to_string(fail_with) + ".swf";
    const std::string content = RandomBytes(3000, 13 + fail_with);
    cdn_.Put(name, content);
    LoadDictionary({{name, Crc(content)}});
    {
      std::lock_guard lock(mutex_);
      released_ = false;
      writes_ = 0;
    }
    sockettest::LogCapture log;

    auto first = Connect();
    EXPECT_TRUE(Get(*first, name).data == content);
    // The first write attempt means the download is complete but not yet stored. The requests that
    // follow fall into that gap.
    ASSERT_TRUE(WaitForWrites(1));
    // Downloaded, not stored yet: late requests, on this connection and
    // others, get the same bytes without a second download.
    auto late = Connect();
    for (SessionTestClient* client : {late.get(), first.get(), late.get()}) {
      const tagFileReply reply = Get(*client, name);
      EXPECT_EQ(reply.status, kFileStatusOk);
      EXPECT_TRUE(reply.data == content);
    }
    EXPECT_EQ(cdn_.Hits(name), 1);
    // The file is still absent, confirming the writer is held.
    EXPECT_FALSE(std::filesystem::exists(cache_ + name));

    Release(fail_with);
    if (fail_with == 0) {
      // Stored: from the cache from now on.
      EXPECT_TRUE(WaitForFile(cache_ + name, Scrambled(content)));
      EXPECT_TRUE(Get(*late, name).data == content);
      EXPECT_EQ(cdn_.Hits(name), 1);
    } else {
      // Not stored: logged with the reason, and fetched once more later,
      // not in a loop.
      ASSERT_TRUE(WaitUntil([&] {
        return log.Contains(zklib::kLogError, name + " not stored: No space left on device");
      }));
      ASSERT_TRUE(WaitUntil(
          [&] { return Get(*late, name).status == kFileStatusOk && cdn_.Hits(name) == 2; }));
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(cdn_.Hits(name), 2);
    }
  }
}

// 31 held misses, but only 30 reach the content server at once. Releasing one lets the 31st start,
// and MaxHeld confirms the cap.
TEST_F(SessionServerTest, ThirtyOneMissesRunThirtyDownloadsAtOnce) {
  std::vector<std::pair<std::string, int32_t>> records;
  for (int i = 0; i < 31; ++i) {
    const std::string name = "h" + std::to_string(i) + ".swf";
    cdn_.Put(name, name);
    cdn_.Hold(name);
    records.emplace_back(name, Crc(name));
  }
  LoadDictionary(records);

  auto client = Connect();
  for (uint32_t i = 0; i < 31; ++i) {
    ASSERT_TRUE(client->SendGetFile(i, 0, 0, "t", "h" + std::to_string(i) + ".swf"));
  }
  ASSERT_TRUE(cdn_.WaitForHeldArrived(30, 10s));
  // The pause leaves time for a 31st request to arrive if the cap were not kept.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(cdn_.HeldArrived(), 30);
  cdn_.ReleaseOne();
  ASSERT_TRUE(cdn_.WaitForHeldArrived(31, 10s));
  cdn_.ReleaseAll();

  // Replies come back in any order; echo1 holds each request's index.
  std::vector<bool> answered(31, false);
  for (int i = 0; i < 31; ++i) {
    const auto reply = client->ReadReply();
    ASSERT_TRUE(reply);
    ASSERT_LT(reply->echo1, 31u);
    EXPECT_EQ(reply->status, kFileStatusOk);
    EXPECT_EQ(reply->data, "h" + std::to_string(reply->echo1) + ".swf");
    answered[reply->echo1] = true;
  }
  EXPECT_EQ(std::count(answered.begin(), answered.end(), true), 31);
  EXPECT_EQ(cdn_.MaxHeld(), 30);
}

// Stop must finish in under 4000 ms while a download is held, and the client sees its connection
// close with no reply.
TEST_F(SessionServerTest, StopEndsWithinItsBoundsWhileDownloadsRun) {
  cdn_.Put("slow.swf", "late");
  cdn_.Hold("slow.swf");
  LoadDictionary({{"slow.swf", Crc("late")}});
  auto client = Connect();
  ASSERT_TRUE(client->SendGetFile(1, 2, 3, "t", "slow.swf"));
  ASSERT_TRUE(cdn_.WaitForHeldArrived(1, 10s));

  // Upper bounds of the accept and data threads' joins (2000 ms each).
  const uint64_t start = zklib::GetTick64();
  server_->Stop();
  EXPECT_LT(zklib::GetTick64() - start, 4000u);
  EXPECT_FALSE(client->ReadReply(2000));  // closed without a reply

  // The download ends after the server is gone; dispatching it from
  // another thread must not reach the destroyed server.
  server_.reset();
  cdn_.ReleaseAll();
  ASSERT_TRUE(WaitUntil([&] { return cdn_.HeldNow() == 0; }));
  for (int i = 0; i < 20; ++i) {
    http_->DispatchCompleted();
    std::this_thread::sleep_for(10ms);
  }
}

// The server is never started; only its dictionary is used. Twenty requests for a 1100000-byte
// file meet a socket with no send room. Each pass must keep queued output within the pool limit
// plus one reply, and all replies must follow in order once the peer reads.
TEST(SessionClientBacklogTest, PeerThatAsksAndNeverReadsHoldsAtMostTheBoundAndOneReply) {
  TempDir root;
  const std::string cache = root.path() + "/";
  const std::string content = RandomBytes(1100000, 14);
  WriteBytes(cache + "big.swf", Scrambled(content));
  WriteDictionary(cache + "hashdict.txt", {{"big.swf", Crc(content)}});
  CCurlHttpClient http;
  ResourceManager manager(http);
  manager.SetSuffixList(kDefaultSuffixList);
  ASSERT_TRUE(manager.LoadHashDictionary(cache + "hashdict.txt"));
  CSessionServer server(manager, http);  // never started: only its dictionary

  auto owned_socket = std::make_unique<sockettest::FedSocket>();
  sockettest::FedSocket& socket = *owned_socket;
  zklib::inet::socket::TcpConnection connection(std::move(owned_socket), nullptr);
  CSessionClient client(connection, &server, 1u);
  client.SetLocalDirectory(cache);
  socket.SetSendRoom(0);
  constexpr uint32_t kRequests = 20;
  std::string requests = "QZQK";
  for (uint32_t i = 0; i < kRequests; ++i) requests += EncodeGetFile(i, 0, 0, "t", "big.swf");
  socket.Feed(requests);
  // kMaxQueuedBytes plus one whole file plus 64 bytes: at most one reply beyond the pool's limit
  // may be queued.
  const int64_t bound = zklib::inet::socket::CSendPacketPool::kMaxQueuedBytes +
                        static_cast<int64_t>(content.size()) + 64;
  for (int pass = 0; pass < 10; ++pass) {
    connection.Run();
    EXPECT_LE(connection.Output().QueuedBytes(), bound);
  }
  EXPECT_TRUE(connection.IsSendBacklogged());

  // Once the peer reads, every request is answered, in order.
  socket.SetSendRoom(SIZE_MAX);
  uint32_t replies = 0;
  std::string received;
  for (int pass = 0; pass < 200 && replies < kRequests; ++pass) {
    connection.Run();
    received += socket.TakeSent();
    // The greeting is stripped once, so only frames remain.
    if (received.starts_with("ZHZX")) received.erase(0, 4);
    while (received.size() >= kFrameHeaderSize) {
      ASSERT_EQ(LoadU32(received.data()), kFrameMagic);
      const size_t frame = kFrameHeaderSize + LoadU32(received.data() + 4);
      if (received.size() < frame) break;
      // echo1 sits after the 8-byte header and the command byte. It must equal the count of
      // replies so far, showing replies keep request order.
      EXPECT_EQ(LoadU32(received.data() + 9), replies);
      // 22 bytes plus the file: command 1, echoes 12, tag "t" 4 (count, text, zero byte), status
      // 1, size 4.
      EXPECT_EQ(frame, kFrameHeaderSize + 1 + 12 + 3 + 1 + 1 + 4 + content.size());
      ++replies;
      received.erase(0, frame);
    }
  }
  EXPECT_EQ(replies, kRequests);
  manager.Shutdown();
}

}  // namespace
}  // namespace fileserver
