#include "fileserver/check_value.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/fileserver/dictionary_test_util.h"

namespace fileserver {
namespace {

using testing::RandomBytes;
using testing::ReadBytes;
using testing::Scrambled;
using testing::TempDir;
using testing::WriteBytes;

const std::optional<std::string> kDefaultList{std::string(kDefaultSuffixList)};

// CRC-32 check value ("123456789" is the standard check input).
constexpr int32_t kCrcOf123456789 = static_cast<int32_t>(0xCBF43926u);

TEST(ClassifyPathTest, ExtensionIsASubstringOfTheList) {
  struct Case {
    const char* path;
    std::optional<std::string> list;
    CheckKind kind;
  };
  const Case cases[] = {
      {"a.swf", kDefaultList, CheckKind::kCrc},
      {"a/b/c.dat", kDefaultList, CheckKind::kCrc},
      // Substrings of listed extensions count as listed.
      {"a.sw", kDefaultList, CheckKind::kCrc},
      {"a.at", kDefaultList, CheckKind::kCrc},
      {"a.p,swf", kDefaultList, CheckKind::kCrc},
      // An empty extension is a substring of any list.
      {"a.", kDefaultList, CheckKind::kCrc},
      {"a.png", kDefaultList, CheckKind::kSize},
      {"a.SWF", kDefaultList, CheckKind::kSize},
      {"a.swf.png", kDefaultList, CheckKind::kSize},
      {"a.swf", std::nullopt, CheckKind::kSize},
      {"a.swf", std::string(), CheckKind::kSize},
      {"a.png", std::string("png"), CheckKind::kCrc},
      {"README", kDefaultList, CheckKind::kZero},
      {"", kDefaultList, CheckKind::kZero},
      // Dots in directories do not make an extension: the value of a cached
      // file must not depend on where the cache lives.
      {"/home/u/.cache/qmvr_tok/a/README", kDefaultList, CheckKind::kZero},
      {"dir.swf/file", kDefaultList, CheckKind::kZero},
      {"dir.png\\file.swf", kDefaultList, CheckKind::kCrc},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyPath(c.path, c.list), c.kind) << c.path;
  }
}

TEST(CheckValueOfBufferTest, CrcSizeOrZero) {
  const std::string digits = "123456789";
  EXPECT_EQ(CheckValueOfBuffer(CheckKind::kCrc, digits.data(), digits.size()), kCrcOf123456789);
  EXPECT_EQ(CheckValueOfBuffer(CheckKind::kCrc, nullptr, 0), 0);
  const std::string thousand(1000, 'x');
  EXPECT_EQ(CheckValueOfBuffer(CheckKind::kSize, thousand.data(), thousand.size()), 1000);
  EXPECT_EQ(CheckValueOfBuffer(CheckKind::kZero, thousand.data(), thousand.size()), 0);
}

// Sizes around the scrambled prefix (256) and the 1024-byte read chunk,
// including 3 bytes (no whole word: stored unchanged) and an empty file.
class CachedFileTest : public ::testing::TestWithParam<size_t> {
 protected:
  TempDir dir_;
};

TEST_P(CachedFileTest, ScrambledCopyHasThePlainCheckValue) {
  const size_t size = GetParam();
  const std::string plain = RandomBytes(size, static_cast<uint32_t>(size));
  const std::string plain_path = dir_.File("plain.swf");
  const std::string cached_path = dir_.File("cached.swf");
  WriteBytes(plain_path, plain);
  WriteBytes(cached_path, Scrambled(plain));
  if (size < 4) {
    EXPECT_EQ(ReadBytes(cached_path), plain);
  } else {
    EXPECT_NE(ReadBytes(cached_path), plain);
  }

  const int32_t expected = CheckValueOfBuffer(CheckKind::kCrc, plain.data(), plain.size());
  EXPECT_EQ(ComputeFileCheckValue(plain_path, CheckKind::kCrc, false), expected);
  EXPECT_EQ(ComputeFileCheckValue(cached_path, CheckKind::kCrc, true), expected);
  EXPECT_EQ(ComputeFileCheckValueStrict(cached_path, CheckKind::kCrc, true), expected);
  EXPECT_EQ(ComputeFileCheckValue(cached_path, CheckKind::kSize, true), static_cast<int32_t>(size));

  std::vector<uint8_t> bytes(7, 0xEE);  // stale content must be replaced
  ASSERT_EQ(ReadCacheFile(cached_path, CheckKind::kCrc, expected, true, bytes), CacheResult::kHit);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain);
  ASSERT_EQ(ReadCacheFile(cached_path, CheckKind::kSize, static_cast<int32_t>(size), true, bytes),
            CacheResult::kHit);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CachedFileTest,
                         ::testing::Values(0, 3, 4, 7, 255, 256, 257, 1023, 1024, 1025, 5000));

TEST(CheckValueFileTest, UnreadableFiles) {
  TempDir dir;
  const std::string missing = dir.File("missing.swf");
  EXPECT_EQ(ComputeFileCheckValue(missing, CheckKind::kCrc, true), 0);
  EXPECT_EQ(ComputeFileCheckValue(missing, CheckKind::kSize, true), -1);
  EXPECT_EQ(ComputeFileCheckValue(missing, CheckKind::kZero, true), 0);
  EXPECT_EQ(ComputeFileCheckValueStrict(missing, CheckKind::kCrc, false), std::nullopt);
  EXPECT_EQ(ComputeFileCheckValueStrict(missing, CheckKind::kSize, false), std::nullopt);
  // A directory opens but cannot be read.
  EXPECT_EQ(ComputeFileCheckValueStrict(dir.path(), CheckKind::kCrc, false), std::nullopt);

  std::vector<uint8_t> bytes;
  EXPECT_EQ(ReadCacheFile(missing, CheckKind::kCrc, 0, true, bytes), CacheResult::kMissing);
  EXPECT_EQ(ReadCacheFile(dir.path(), CheckKind::kCrc, 0, true, bytes), CacheResult::kMissing);
}

TEST(ReadCacheFileTest, MismatchesAndLimits) {
  TempDir dir;
  const std::string digits = "123456789";
  const std::string path = dir.File("a.txt");
  WriteBytes(path, Scrambled(digits));
  std::vector<uint8_t> bytes;

  EXPECT_EQ(ReadCacheFile(path, CheckKind::kCrc, kCrcOf123456789, true, bytes), CacheResult::kHit);
  EXPECT_EQ(ReadCacheFile(path, CheckKind::kCrc, kCrcOf123456789 + 1, true, bytes),
            CacheResult::kMismatch);
  // Read without restoring the prefix, the bytes are not the plain file.
  EXPECT_EQ(ReadCacheFile(path, CheckKind::kCrc, kCrcOf123456789, false, bytes),
            CacheResult::kMismatch);
  EXPECT_EQ(ReadCacheFile(path, CheckKind::kSize, 8, true, bytes), CacheResult::kMismatch);
  EXPECT_EQ(ReadCacheFile(path, CheckKind::kZero, 0, true, bytes), CacheResult::kHit);
  EXPECT_EQ(ReadCacheFile(path, CheckKind::kZero, 9, true, bytes), CacheResult::kMismatch);
  EXPECT_EQ(ReadCacheFile(path, CheckKind::kCrc, kCrcOf123456789, true, bytes, 8),
            CacheResult::kUnreadable);
  EXPECT_EQ(ReadCacheFile(path, CheckKind::kCrc, kCrcOf123456789, true, bytes, 9),
            CacheResult::kHit);
}

}  // namespace
}  // namespace fileserver
