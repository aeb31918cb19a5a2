// Cached replies whose check already passed: sent without reading the file
// again (large ones by sendfile), and checked again after any change.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/resource_manager.h"
#include "fileserver/session_client.h"
#include "fileserver/session_server.h"
#include "http/http_client.h"
#include "tests/fileserver/session_server_fixture.h"
#include "tests/fileserver/session_server_test_util.h"
#include "tests/fileserver/session_test_client.h"

namespace fileserver {
namespace {

using namespace std::chrono_literals;
using fileserver::testing::Crc;
using fileserver::testing::RandomBytes;
using fileserver::testing::Scrambled;
using fileserver::testing::TempDir;
using fileserver::testing::WriteBytes;
using fileserver::testing::WriteDictionary;
using fileserver_test::CdnTestServer;

// Longer than any file-time granularity of the file systems tests run on,
// short enough to wait for.
constexpr auto kSettle = 50ms;

class CachedReplyTest : public fileserver::testing::SessionServerFixture {
 protected:
  void ConfigureServer(CSessionServer& server) override {
    server.checked_files().SetSettleTime(std::chrono::nanoseconds(kSettle).count());
  }

  // `files` in the cache and on the content server, in the dictionary, and
  // old enough for their checks to be remembered.
  void Publish(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::pair<std::string, int32_t>> records;
    for (const auto& [name, content] : files) {
      WriteBytes(cache_ + name, Scrambled(content));
      cdn_.Put(name, content);
      records.emplace_back(name, Crc(content));
    }
    WriteDictionary(root_.path() + "/hashdict.txt", records);
    ASSERT_TRUE(resources_->LoadHashDictionary(root_.path() + "/hashdict.txt"));
    std::this_thread::sleep_for(kSettle + 10ms);
  }

  std::string Get(SessionTestClient& client, const std::string& name) {
    EXPECT_TRUE(client.SendGetFile(1, 2, 3, "t", name));
    const auto reply = client.ReadReply();
    EXPECT_TRUE(reply && reply->status == kFileStatusOk) << name;
    return reply ? reply->data : std::string();
  }

  uint64_t Checks() const { return server_->checked_files().ChecksMade(); }
};

TEST_F(CachedReplyTest, CheckedFilesAreAnsweredAgainWithoutReadingThem) {
  // Big enough for sendfile, and several kernel buffers long; and one that
  // is read whole.
  const std::string big = RandomBytes(1 << 20, 21);
  const std::string small = RandomBytes(1000, 22);
  Publish({{"big.swf", big}, {"small.swf", small}});

  // A peer that asks for the big file many times and leaves without
  // reading: its replies are dropped, nothing else is disturbed.
  {
    SessionTestClient leaver;
    ASSERT_TRUE(leaver.Connect(server_->GetLocalPort()));
    for (uint32_t i = 0; i < 8; ++i) ASSERT_TRUE(leaver.SendGetFile(i, 0, 0, "t", "big.swf"));
    std::this_thread::sleep_for(50ms);
  }

  SessionTestClient client;
  ASSERT_TRUE(client.Connect(server_->GetLocalPort()));
  const uint64_t checks = Checks();
  EXPECT_LE(checks, 1u);  // the leaver's first request, when it got that far
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(Get(client, "big.swf") == big);
    EXPECT_TRUE(Get(client, "small.swf") == small);
  }
  EXPECT_EQ(Checks(), 2u);  // each file read for its check once

  // Many in flight on one connection, big and small mixed: whole and in
  // order.
  for (uint32_t i = 0; i < 12; ++i)
    ASSERT_TRUE(client.SendGetFile(i, 0, 0, "t", i % 3 == 0 ? "small.swf" : "big.swf"));
  for (uint32_t i = 0; i < 12; ++i) {
    const auto reply = client.ReadReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->echo1, i);
    EXPECT_TRUE(reply->data == (i % 3 == 0 ? small : big)) << i;
  }
  EXPECT_EQ(Checks(), 2u);
  EXPECT_EQ(cdn_.TotalHits(), 0);
}

// Sets the file's modification time to `time`.
void SetModified(const std::string& path, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec Modified(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mtim;
}

// A large file kept open and a small one kept whole in memory alike.
TEST_F(CachedReplyTest, AnyChangeToTheFileMakesItCheckedAgain) {
  for (const size_t size : {size_t{100000}, size_t{1000}}) {
    SCOPED_TRACE(size);
    const std::string good = RandomBytes(size, 23);
    std::string damaged = good;
    damaged[size / 2] ^= 0x5a;
    struct Case {
      const char* change;
      std::function<void(const std::string& path)> apply;
      bool fetched;         // the cached copy no longer checks out
      bool checked = true;  // the cached copy is read for a check again
    };
    const Case cases[] = {
        {"touched",
         [](const std::string& path) {
           SetModified(path, {0, UTIME_NOW});
         },
         false},
        {"rewritten in place, same bytes, modification time set back",
         [&](const std::string& path) {
           const timespec before = Modified(path);
           WriteBytes(path, Scrambled(good));
           SetModified(path, before);
         },
         false},
        {"damaged in place, same size, modification time set back",
         [&](const std::string& path) {
           const timespec before = Modified(path);
           WriteBytes(path, Scrambled(damaged));
           SetModified(path, before);
         },
         true},
        {"replaced by rename with a damaged copy",
         [&](const std::string& path) {
           WriteBytes(path + ".new", Scrambled(damaged));
           ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         },
         true},
        {"replaced by rename with the same bytes",
         [&](const std::string& path) {
           WriteBytes(path + ".new", Scrambled(good));
           ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
         },
         false},
        // The server may still hold the file open from its last answer.
        {"deleted", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, true,
         false},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < std::size(cases); ++i)
      files.emplace_back(std::to_string(size) + "_" + std::to_string(i) + ".swf", good);
    Publish(files);

    SessionTestClient client;
    ASSERT_TRUE(client.Connect(server_->GetLocalPort()));
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      const std::string name = files[i].first;
      EXPECT_TRUE(Get(client, name) == good) << c.change;
      const uint64_t checks = Checks();
      EXPECT_TRUE(Get(client, name) == good) << c.change;
      EXPECT_EQ(Checks(), checks) << c.change << ": the second answer needs no check";

      c.apply(cache_ + name);
      EXPECT_TRUE(Get(client, name) == good) << c.change;
      EXPECT_EQ(Checks(), checks + (c.checked ? 1 : 0)) << c.change;
      EXPECT_EQ(cdn_.Hits(name), c.fetched ? 1 : 0) << c.change;
    }
  }
}

}  // namespace
}  // namespace fileserver
