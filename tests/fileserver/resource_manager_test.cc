/*
 * Checks ResourceManager's dictionary-and-cache half, using an HTTP client that is never started.
 * It covers how a check value is computed from a suffix list, from memory or from the scrambled
 * cache file, and how dictionaries load and are looked up. It also covers how a cached resource is
 * read and verified in one pass, how WriteFile replaces files, and that lookups stay consistent
 * while another thread reloads the dictionary.
 */
#include "fileserver/resource_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/hash_dictionary.h"
#include "http/http_client.h"
#include "tests/fileserver/dictionary_test_util.h"

namespace fileserver {
namespace {

using testing::RandomBytes;
using testing::ReadBytes;
using testing::Scrambled;
using testing::TempDir;
using testing::WriteBytes;

// Appends records in the given order, so repeated names keep their order for the first-wins
// checks.
std::string Records(std::initializer_list<std::pair<std::string_view, int32_t>> records) {
  std::string out;
  for (const auto& [name, value] : records) HashDictionary::AppendRecord(out, name, value);
  return out;
}

class ResourceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // The fixture's manager uses the default list, while `fresh` in the first test has none.
    manager_.SetSuffixList(kDefaultSuffixList);
  }

  // Stores `plain` in the cache as the file server's writer does.
  std::string Cache(const std::string& name, const std::string& plain) {
    // The file goes under dir/cache/, and its full path is returned for the calls under test.
    const std::string path = dir_ / ("cache/" + name);
    WriteBytes(path, Scrambled(plain));
    return path;
  }

  TempDir dir_;
  CCurlHttpClient http_;  // never started: the dictionary half needs none
  ResourceManager manager_{http_};
};

TEST_F(ResourceManagerTest, SuffixListDecidesCrcOrSize) {
  ResourceManager fresh(http_);  // no suffix list: nothing is listed
  const std::string digits = "123456789";
  // With no suffix listed, the value is the size, 9 for the nine digits.
  EXPECT_EQ(fresh.ComputeCheckValue("a.swf", digits.data(), digits.size(), false), 9);
  fresh.SetSuffixList("png");
  EXPECT_EQ(fresh.ComputeCheckValue("a.swf", digits.data(), digits.size(), false), 9);
  // A listed suffix switches the same bytes to the CRC kind.
  EXPECT_EQ(fresh.ComputeCheckValue("a.png", digits.data(), digits.size(), false),
            static_cast<int32_t>(0xCBF43926u));

  EXPECT_EQ(manager_.ComputeCheckValue("", digits.data(), digits.size(), false), 0);
  EXPECT_EQ(manager_.ComputeCheckValue("x/a.sw", digits.data(), digits.size(), false),
            static_cast<int32_t>(0xCBF43926u));

  // Without data (or with size 0) the file decides.
  const std::string path = Cache("a.txt", digits);
  // With true as the last argument and null data or size 0, the file is read. The file holds
  // Scrambled(digits) yet gives the value of the plain digits, so it is unscrambled before the
  // check.
  EXPECT_EQ(manager_.ComputeCheckValue(path, nullptr, 0, true), static_cast<int32_t>(0xCBF43926u));
  EXPECT_EQ(manager_.ComputeCheckValue(path, digits.data(), 0, true),
            static_cast<int32_t>(0xCBF43926u));
  EXPECT_EQ(manager_.ComputeCheckValue(dir_ / "missing.txt", nullptr, 0, true), 0);
  // A missing .txt file gives 0, a missing .png file gives -1.
  EXPECT_EQ(manager_.ComputeCheckValue(dir_ / "missing.png", nullptr, 0, true), -1);

  manager_.ReleaseDictionary();
  // The value comes from the data and the suffix list alone, so releasing the dictionary does not
  // change it.
  EXPECT_EQ(manager_.ComputeCheckValue("a.swf", digits.data(), digits.size(), false), 9);
}

TEST_F(ResourceManagerTest, LoadAndLookup) {
  // LookupCheckValue gives 0 both for unknown names and for a stored 0. FindCheckValue returns
  // nullopt for unknown names, so it tells the two apart.
  EXPECT_FALSE(manager_.LoadHashDictionary(dir_ / "missing.txt"));
  EXPECT_EQ(manager_.LookupCheckValue("a.swf"), 0);

  WriteBytes(dir_ / "one.txt", Records({{"a.swf", 11}, {"a.swf", 12}, {"b.png", 0}}));
  WriteBytes(dir_ / "two.txt", Records({{"a.swf", 21}, {"c.dat", 23}}));
  // Loads add up, and the first value wins within one file (11 over 12) and across files (11 over
  // 21).
  ASSERT_TRUE(manager_.LoadHashDictionary(dir_ / "one.txt"));
  ASSERT_TRUE(manager_.LoadHashDictionary(dir_ / "two.txt"));
  // A failed later load keeps everything loaded before it.
  EXPECT_FALSE(manager_.LoadHashDictionary(dir_ / "missing.txt"));
  EXPECT_EQ(manager_.LookupCheckValue("a.swf"), 11);
  EXPECT_EQ(manager_.LookupCheckValue("c.dat"), 23);
  EXPECT_EQ(manager_.LookupCheckValue("b.png"), 0);
  EXPECT_EQ(manager_.FindCheckValue("b.png"), 0);
  EXPECT_EQ(manager_.FindCheckValue("d.png"), std::nullopt);

  manager_.ReleaseDictionary();
  EXPECT_EQ(manager_.FindCheckValue("a.swf"), std::nullopt);
}

TEST_F(ResourceManagerTest, ReadCachedResourceInOnePass) {
  const std::string movie = RandomBytes(3000, 1);
  const std::string image = RandomBytes(600, 2);
  const int32_t movie_value = CheckValueOfBuffer(CheckKind::kCrc, movie.data(), movie.size());
  WriteBytes(dir_ / "hashdict.txt",
             Records({{"ui/main.swf", movie_value}, {"img/a.png", 600}, {"empty.dat", 0}}));
  ASSERT_TRUE(manager_.LoadHashDictionary(dir_ / "hashdict.txt"));

  std::vector<uint8_t> bytes;
  const std::string movie_path = Cache("ui/main.swf", movie);
  // One call reads the file, returns the unscrambled bytes and verifies them against the
  // dictionary value.
  ASSERT_EQ(manager_.ReadCachedResource("ui/main.swf", movie_path, bytes), CacheResult::kHit);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), movie);
  // Computing the value from the same cache file gives the stored value, so read and check agree.
  EXPECT_EQ(manager_.ComputeCheckValue(movie_path, nullptr, 0, true), movie_value);

  const std::string image_path = Cache("img/a.png", image);
  ASSERT_EQ(manager_.ReadCachedResource("img/a.png", image_path, bytes), CacheResult::kHit);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), image);

  const std::string empty_path = Cache("empty.dat", "");
  // An empty file whose dictionary value is 0 is a hit with no bytes.
  ASSERT_EQ(manager_.ReadCachedResource("empty.dat", empty_path, bytes), CacheResult::kHit);
  EXPECT_TRUE(bytes.empty());

  // A name absent from the dictionary is fetched again, even when its file's
  // value (0 for an empty file) equals the look-up's 0.
  const std::string stray_path = Cache("stray.dat", "");
  EXPECT_EQ(manager_.LookupCheckValue("stray.dat"), 0);
  EXPECT_EQ(manager_.ComputeCheckValue(stray_path, nullptr, 0, true), 0);
  // Lookup and file both give 0 here, yet the result is kNotInDictionary rather than a hit,
  // because the name has no entry.
  EXPECT_EQ(manager_.ReadCachedResource("stray.dat", stray_path, bytes),
            CacheResult::kNotInDictionary);

  // Changed on disk, or missing: not a hit.
  WriteBytes(movie_path, Scrambled(movie + "x"));
  // One appended byte changes the check value, so the result is a mismatch.
  EXPECT_EQ(manager_.ReadCachedResource("ui/main.swf", movie_path, bytes), CacheResult::kMismatch);
  EXPECT_EQ(manager_.ReadCachedResource("img/a.png", dir_ / "nope.png", bytes),
            CacheResult::kMissing);
  // An extra argument of 599, one below the file's 600 bytes, turns the hit into kUnreadable.
  EXPECT_EQ(manager_.ReadCachedResource("img/a.png", image_path, bytes, 599),
            CacheResult::kUnreadable);
}

TEST_F(ResourceManagerTest, WriteFileReplacesWholeFiles) {
  const std::string path = dir_ / "GameFrame.swf";
  // Shorter content replaces a longer file entirely, null data with size 0 leaves an empty file,
  // and the owner can read the result.
  EXPECT_TRUE(manager_.WriteFile(path, "first version", 13));
  EXPECT_EQ(ReadBytes(path), "first version");
  EXPECT_TRUE(manager_.WriteFile(path, "second", 6));
  EXPECT_EQ(ReadBytes(path), "second");
  EXPECT_TRUE(manager_.WriteFile(path, nullptr, 0));
  EXPECT_EQ(ReadBytes(path), "");
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRUSR, 0u);

  // No directories are created, and a failure leaves nothing behind.
  EXPECT_FALSE(manager_.WriteFile(dir_ / "no/such/dir/a.swf", "x", 1));
  EXPECT_FALSE(manager_.WriteFile(dir_.path(), "x", 1));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Only the one file remains, so neither the successful nor the failed writes left other files
  // behind.
  EXPECT_EQ(names, std::vector<std::string>{"GameFrame.swf"});
}

// The file server's data thread may look names up while the user-interface
// thread loads the dictionary.
TEST_F(ResourceManagerTest, LookupsDuringLoadAreSafe) {
  std::string records;
  for (int i = 0; i < 2000; ++i) {
    // Values are i + 1, so no stored value is 0, and the reader can take 0 as not loaded yet.
    // r/1999.swf maps to 2000.
    HashDictionary::AppendRecord(records, "r/" + std::to_string(i) + ".swf", i + 1);
  }
  WriteBytes(dir_ / "hashdict.txt", records);

  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const int32_t value = manager_.LookupCheckValue("r/1999.swf");
      // Any value other than 0 or 2000 would be a torn read. Once seen is -1, it stays -1.
      if (value != 0 && value != 2000) seen = -1;
      if (value == 2000 && seen.load() >= 0) seen = 1;
      // Also reads the suffix list while the main thread keeps setting it.
      manager_.ComputeCheckValue("x.swf", "abc", 3, false);
    }
  });
  for (int i = 0; i < 5; ++i) {
    // Every reload sees names that are already known, so with first-wins the values never change.
    ASSERT_TRUE(manager_.LoadHashDictionary(dir_ / "hashdict.txt"));
    manager_.SetSuffixList("swf,png");
  }
  while (seen.load() == 0) std::this_thread::yield();
  // The dictionary is released before the reader stops, so the reader may see 0 again, which still
  // counts as valid.
  manager_.ReleaseDictionary();
  stop = true;
  reader.join();
  EXPECT_EQ(seen.load(), 1);
}

}  // namespace
}  // namespace fileserver
