#include "fileserver/check_value.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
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

// Bytes ((i * 7919 + i / 251) & 0xff): no period that a table-driven or
// folding CRC could hide a fault behind.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return bytes;
}

// Check values must stay those of zlib's crc32, whichever implementation
// computes them: the dictionaries hold them.
TEST(Crc32Test, KnownValuesOfZlibsCrc32) {
  struct Case {
    std::string bytes;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43u},
      {"abc", 0x352441C2u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      // Around the lengths where vector code takes over from bytewise.
      {Pattern(63), 0xDA1ADFB0u},
      {Pattern(64), 0xE86DA49Cu},
      {Pattern(65), 0xB0379FF6u},
      {Pattern(255), 0x8B32CE55u},
      {Pattern(256), 0x3A310970u},
      {Pattern(1024), 0x55C38304u},
      {Pattern(4097), 0xB26EB3C9u},
      {Pattern(65536), 0x2CA73347u},
      {Pattern(1 << 20), 0x7F89D0FFu},
      {std::string(1 << 20, '\0'), 0xA738EA1Cu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc32(0, c.bytes.data(), c.bytes.size()), c.crc) << c.bytes.size() << " bytes";
    // Continued over pieces (as files are streamed), it is the same value.
    uint32_t crc = 0;
    for (size_t at = 0; at < c.bytes.size(); at += 1000)
      crc = Crc32(crc, c.bytes.data() + at, std::min<size_t>(1000, c.bytes.size() - at));
    EXPECT_EQ(crc, c.crc) << c.bytes.size() << " bytes in pieces";
  }
  // Every length and start alignment up to a few vector blocks, against zlib.
  const std::string bytes = Pattern(600);
  for (size_t start = 0; start < 16; ++start) {
    for (size_t size = 0; start + size <= bytes.size(); size += 7) {
      const auto* data = reinterpret_cast<const Bytef*>(bytes.data() + start);
      ASSERT_EQ(Crc32(0, data, size), crc32_z(0, data, size)) << start << "+" << size;
    }
  }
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
  const std::string plain_path = dir_ / "plain.swf";
  const std::string cached_path = dir_ / "cached.swf";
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
  const std::string missing = dir / "missing.swf";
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
  const std::string path = dir / "a.txt";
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
