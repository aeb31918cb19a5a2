/*
 * Tests http_detail::WriteCacheFile, which stores a body at a path, returns whether that worked
 * and can report an errno through a third argument. Each test writes into its own TempDir and
 * reads the file back raw. Before comparing, the test undoes the scrambling by running
 * zklib::ScrambleBuffer over the stored bytes once more, so these checks need that call to give
 * back the plain bytes.
 */
#include "http/cache_file_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"
#include "zklib/scramble.h"

namespace {

namespace fs = std::filesystem;

class CacheFileWriterTest : public ::testing::Test {
 protected:
  // Stops the test when the sandbox has no path; otherwise dir_ would be empty and every file
  // would land relative to the working directory.
  void SetUp() override { ASSERT_FALSE(sandbox_.path().empty()); }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  test_support::TempDir sandbox_{"cache_writer_"};
  // Built from the sandbox path's bytes as a u8string, so the path is read as UTF-8 whatever the
  // narrow encoding is. It must stay declared after sandbox_, which is initialised first.
  const fs::path dir_ = fs::path(std::u8string(sandbox_.path().begin(), sandbox_.path().end()));
};

TEST_F(CacheFileWriterTest, ReplacesExistingFileWhole) {
  const fs::path path = dir_ / "res.txt";
  { std::ofstream(path) << std::string(600, 'x'); }
  auto body = Bytes("abcdefg");
  ASSERT_TRUE(http_detail::WriteCacheFile(path.generic_string(), body));

  std::string stored = Read(path);
  ASSERT_EQ(stored.size(), 7u) << "the old, longer content is gone";
  // The body is shorter than the scrambled prefix, so unscrambling covers all 7 bytes.
  zklib::ScrambleBuffer(stored.data(), stored.size());
  EXPECT_EQ(stored, "abcdefg");
}

// Others may be reading the body while it is stored: it stays plain, and
// the file gets the scrambled prefix and every byte after it, whether the
// body fits in one write or not.
TEST_F(CacheFileWriterTest, StoresScrambledCopyAndLeavesBodyPlain) {
  // The sizes run from 3 bytes, too short to scramble, up to 40000, far past the scrambled prefix.
  for (const size_t size : {3u, 300u, 16384u, 40000u}) {
    std::vector<uint8_t> body(size);
    // Gives varied, nonzero bytes: byte 0 is 1 and byte 1 is 8.
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> plain = body;
    const fs::path path = dir_ / ("res" + std::to_string(size) + ".bin");
    ASSERT_TRUE(http_detail::WriteCacheFile(path.generic_string(), body)) << size;
    // Equal bytes show that the writer scrambled a copy and left the caller's vector untouched.
    EXPECT_EQ(body, plain) << size;

    std::string stored = Read(path);
    ASSERT_EQ(stored.size(), size);
    // The 3-byte body is stored as it is (see LongestNamesGetTemporaryNamesWithinTheLimit), so its
    // first byte is not checked.
    if (size >= 4) {
      EXPECT_NE(stored[0], static_cast<char>(plain[0])) << "prefix scrambled";
    }
    // Only min(size, kScrambledPrefix) bytes are unscrambled, so every byte past the prefix must
    // already match the plain body.
    zklib::ScrambleBuffer(stored.data(), std::min(stored.size(), zklib::kScrambledPrefix));
    EXPECT_EQ(stored, std::string(plain.begin(), plain.end())) << size;
  }
}

TEST_F(CacheFileWriterTest, EmptyBodyGivesEmptyFile) {
  std::vector<uint8_t> body;
  ASSERT_TRUE(http_detail::WriteCacheFile((dir_ / "empty").generic_string(), body));
  EXPECT_EQ(fs::file_size(dir_ / "empty"), 0u);
}

// Both paths go through a regular file, one nested two levels below it and one directly below it.
// After both failures the sandbox must still hold only "plain", with no temporary file and no
// created directory left.
TEST_F(CacheFileWriterTest, FailsWithoutLeavingFilesWhenFolderIsAFile) {
  { std::ofstream(dir_ / "plain") << "x"; }
  auto body = Bytes("data");
  int error = 0;
  EXPECT_FALSE(http_detail::WriteCacheFile((dir_ / "plain" / "sub" / "res.bin").generic_string(),
                                           body, &error));
  EXPECT_EQ(error, ENOTDIR);  // the reason, for the log
  error = 0;
  EXPECT_FALSE(
      http_detail::WriteCacheFile((dir_ / "plain" / "res.bin").generic_string(), body, &error));
  EXPECT_EQ(error, ENOTDIR);
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(CacheFileWriterTest, RefusesPathWithoutFileName) {
  auto body = Bytes("data");
  // A trailing slash and an empty string both give no file name to write.
  EXPECT_FALSE(http_detail::WriteCacheFile((dir_.generic_string() + "/"), body));
  EXPECT_FALSE(http_detail::WriteCacheFile("", body));
}

TEST_F(CacheFileWriterTest, LongestNamesGetTemporaryNamesWithinTheLimit) {
  // A 255-byte file name is the most a directory entry holds; the
  // temporary's name must fit as well.
  const std::string name(255, 'n');
  auto body = Bytes("abc");  // no whole word: stored as it is
  int error = 0;
  // The error is printed on failure. Success shows the writer's temporary name also fit within 255
  // bytes.
  EXPECT_TRUE(http_detail::WriteCacheFile((dir_ / name).generic_string(), body, &error)) << error;
  EXPECT_EQ(Read(dir_ / name), "abc");
}

}  // namespace
