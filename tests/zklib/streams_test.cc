/*
 * Tests CFileStream and CreateDirectoryPath inside a temporary directory that SandboxTest creates
 * for each test. The checks cover which open modes succeed on a missing file, reading and
 * truncating existing files, size and seek arithmetic, CopyFrom with its count rules, and creating
 * nested directory paths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "zklib/os/fs_path.h"
#include "zklib/stream/directory.h"
#include "zklib/stream/stream.h"

namespace {

using zklib::stream::CFileStream;

// A fresh temporary directory per test, removed afterwards.
class SandboxTest : public ::testing::Test {
 protected:
  // An empty path means the temporary directory was not created.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  std::string Path(const std::string& name) const { return sandbox_ / name; }
  void WriteFile(const std::string& name, const std::string& content) {
    // The temporary stream is flushed and closed at the end of the statement, before the file is
    // opened again.
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  test_support::TempDir sandbox_{"zklib-test-"};
  // dir_ must stay declared after sandbox_, because members are initialized in declaration order.
  const std::string& dir_ = sandbox_.path();
};

using Streams = SandboxTest;

TEST_F(Streams, ModesOnMissingAndExistingFiles) {
  struct Case {
    uint32_t mode;
    bool opens_missing;
  };
  // Only the last two modes open a missing file. The others leave Handle at -1, and then GetSize
  // and Read both return -1.
  for (Case c : {Case{0x103, false}, Case{0x001, false}, Case{0x002, false}, Case{0x100, false},
                 Case{0x1002, true}, Case{0x1000, true}}) {
    // Each mode gets its own file name, so a mode that creates the file cannot affect a later
    // case.
    const std::string name = "missing-" + std::to_string(c.mode);
    CFileStream stream(Path(name), c.mode);
    EXPECT_EQ(stream.Handle() != -1, c.opens_missing) << std::hex << c.mode;
    if (!c.opens_missing) {
      EXPECT_EQ(stream.GetSize(), -1);
      EXPECT_EQ(stream.Read(nullptr, 0), -1);
    }
  }
}

TEST_F(Streams, CreateTruncatesAndReadExistingKeepsContent) {
  WriteFile("f", "hello world");
  {
    CFileStream keep(Path("f"), zklib::stream::kModeReadExisting);
    ASSERT_NE(keep.Handle(), -1);
    EXPECT_EQ(keep.GetSize(), 11);
    char buf[5];
    EXPECT_EQ(keep.Read(buf, 5), 5);
    EXPECT_EQ(keep.Seek(0, 1), 5);  // GetSize kept the position
  }
  {
    CFileStream create(Path("f"), zklib::stream::kModeCreate);
    ASSERT_NE(create.Handle(), -1);
    EXPECT_EQ(create.GetSize(), 0);
    EXPECT_EQ(create.Write("abc", 3), 3);
    // SetSize(2) cuts "abc" to two bytes. Seek(-1, 2) then lands at 2-1 = 1, and the unknown
    // origin 7 gives -1.
    EXPECT_TRUE(create.SetSize(2));
    EXPECT_EQ(create.GetSize(), 2);
    EXPECT_EQ(create.Seek(-1, 2), 1);
    EXPECT_EQ(create.Seek(0, 7), -1);
  }
}

TEST_F(Streams, CopyFromWholeSourceRestoresItsPosition) {
  std::string big(20000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  WriteFile("src", big);
  CFileStream src(Path("src"), zklib::stream::kModeReadExisting);
  CFileStream dst(Path("dst"), zklib::stream::kModeCreate);
  src.Seek(123, 0);
  // A count of 0 copies the whole source from offset 0, and the source goes back to offset 123
  // afterwards.
  EXPECT_EQ(dst.CopyFrom(src, 0), 20000);  // 0 = everything from the start
  EXPECT_EQ(src.Seek(0, 1), 123);
  EXPECT_EQ(dst.GetSize(), 20000);
  src.Seek(10, 0);
  EXPECT_EQ(dst.CopyFrom(src, 100), 100);  // from the current position
  // A negative count returns itself and writes nothing: the file check below finds exactly
  // 20000+100 bytes.
  EXPECT_EQ(dst.CopyFrom(src, -5), -5);
  std::ifstream in(Path("dst"), std::ios::binary);
  std::string copied((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(copied.substr(0, 20000), big);
  EXPECT_EQ(copied.substr(20000), big.substr(10, 100));
}

TEST_F(Streams, CreateDirectoryPathWalksEveryComponent) {
  using zklib::stream::CreateDirectoryPath;
  // Forward slashes, backslashes, doubled separators and a trailing separator are all accepted.
  EXPECT_TRUE(CreateDirectoryPath(dir_ + "/a/b\\c//d/"));
  EXPECT_TRUE(std::filesystem::is_directory(zklib::os::PathFromUtf8(Path("a/b/c/d"))));
  EXPECT_TRUE(CreateDirectoryPath(dir_ + "/a/b"));  // existing is fine
  WriteFile("file", "x");
  // A regular file in the path and a 5000-character component both make the call fail.
  EXPECT_FALSE(CreateDirectoryPath(dir_ + "/file/sub"));  // a file in the way
  EXPECT_FALSE(CreateDirectoryPath(dir_ + "/" + std::string(5000, 'n')));
}

}  // namespace
