// A folder published by cdn-publish, cached by the file server's writer and
// checked by the launcher: every file must be a cache hit, and the key file
// must match what the update flow computes.

#include <gtest/gtest.h>
#include <unzip.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fileserver/hash_dictionary.h"
#include "fileserver/key_file.h"
#include "fileserver/resource_manager.h"
#include "http/http_client.h"
#include "tests/fileserver/dictionary_test_util.h"
#include "tools/cdn-publish/publish.h"

namespace fileserver {
namespace {

using testing::RandomBytes;
using testing::ReadBytes;
using testing::Scrambled;
using testing::TempDir;
using testing::WriteBytes;

class CdnPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    folder_ = dir_ / "cdn";
    files_ = {
        {"GameFrame.swf", RandomBytes(5000, 1)},
        {"ui/main.swf", RandomBytes(300, 2)},
        {"ui/skin/a.png", RandomBytes(2000, 3)},
        {"data/level.dat", RandomBytes(3, 4)},
        {"data/empty.txt", ""},
        {"README", "no extension"},
        {"names/ü ñ.cbp", RandomBytes(100, 5)},
    };
    for (const auto& [name, bytes] : files_) WriteBytes(folder_ + "/" + name, bytes);
  }

  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "cdn-publish");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    out_.str("");
    err_.str("");
    return cdn_publish::RunCdnPublish(static_cast<int>(argv.size()), argv.data(), out_, err_);
  }

  std::string In(const std::string& name) const { return folder_ + "/" + name; }

  // The dictionary entry of an archive, looked up ignoring case as the
  // update flow does; empty when absent.
  static std::string ArchiveEntry(const std::string& archive, const std::string& name,
                                  bool* deflated = nullptr) {
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip) return "";
    std::string content;
    unz_file_info64 info;
    if (unzLocateFile(zip, name.c_str(), 2) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        unzOpenCurrentFile(zip) == UNZ_OK) {
      if (deflated) *deflated = info.compression_method == Z_DEFLATED;
      content.resize(info.uncompressed_size);
      const int got =
          unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size()));
      if (got != static_cast<int>(content.size())) content.clear();
      unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return content;
  }

  TempDir dir_;
  std::string folder_;
  std::map<std::string, std::string> files_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(CdnPublishTest, PublishedFolderIsServedFromTheCache) {
  ASSERT_EQ(Run({folder_}), 0) << err_.str();
  EXPECT_EQ(err_.str(), "");

  // The dictionary names every game file and none of the outputs.
  HashDictionary dictionary;
  ASSERT_TRUE(dictionary.LoadFile(In("hashdict.txt")));
  EXPECT_EQ(dictionary.Size(), files_.size());
  for (const char* own : {"hashdict.txt", "hashdict.zip", "hashkey.txt"}) {
    EXPECT_EQ(dictionary.Find(own), std::nullopt) << own;
  }

  // The archive holds the dictionary, deflated, under its own name.
  bool deflated = false;
  EXPECT_EQ(ArchiveEntry(In("hashdict.zip"), "HASHDICT.TXT", &deflated),
            ReadBytes(In("hashdict.txt")));
  EXPECT_TRUE(deflated);

  // Update flow: the key file announces the plain files' check values.
  CCurlHttpClient http;  // not started: the update flow's checks fetch nothing
  ResourceManager manager(http);
  manager.SetSuffixList(kDefaultSuffixList);
  const std::optional<KeyFileValues> key = ParseKeyFile(ReadBytes(In("hashkey.txt")));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->movie, manager.ComputeCheckValue(In("GameFrame.swf"), nullptr, 0, false));
  EXPECT_EQ(key->dictionary, manager.ComputeCheckValue(In("hashdict.txt"), nullptr, 0, false));

  // File server: each file, cached with its prefix scrambled, is a hit.
  ASSERT_TRUE(manager.LoadHashDictionary(In("hashdict.txt")));
  const std::string cache = dir_ / "home/.cache/qmvr_tok";
  std::vector<uint8_t> bytes;
  for (const auto& [name, plain] : files_) {
    const std::string path = cache + "/" + name;
    WriteBytes(path, Scrambled(plain));
    EXPECT_EQ(manager.ReadCachedResource(name, path, bytes), CacheResult::kHit) << name;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), plain) << name;
    EXPECT_EQ(manager.LookupCheckValue(name), manager.ComputeCheckValue(path, nullptr, 0, true))
        << name;
  }

  // Publishing again gives the same outputs: they never list themselves.
  const std::string first = ReadBytes(In("hashdict.txt"));
  const std::string first_key = ReadBytes(In("hashkey.txt"));
  ASSERT_EQ(Run({folder_ + "/"}), 0) << err_.str();
  EXPECT_EQ(ReadBytes(In("hashdict.txt")), first);
  EXPECT_EQ(ReadBytes(In("hashkey.txt")), first_key);
}

TEST_F(CdnPublishTest, OptionsRenameOutputsAndChangeTheSuffixList) {
  std::filesystem::create_directory(In("d"));  // outputs go into existing folders only
  ASSERT_EQ(Run({"--swf", "ui/main.swf", "--dict=d/dict.bin", "--zip", "d.zip", "--key", "k.txt",
                 "--suffix", "png", folder_}),
            0)
      << err_.str();
  for (const char* absent : {"hashdict.txt", "hashdict.zip", "hashkey.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(In(absent))) << absent;
  }
  EXPECT_EQ(ArchiveEntry(In("d.zip"), "d/dict.bin"), ReadBytes(In("d/dict.bin")));

  HashDictionary dictionary;
  ASSERT_TRUE(dictionary.LoadFile(In("d/dict.bin")));
  EXPECT_EQ(dictionary.Size(), files_.size());
  const std::string& png = files_["ui/skin/a.png"];
  EXPECT_EQ(dictionary.Find("ui/skin/a.png"),
            CheckValueOfBuffer(CheckKind::kCrc, png.data(), png.size()));
  // swf is not listed now: the movie is checked by its size.
  EXPECT_EQ(dictionary.Find("ui/main.swf"), 300);
  const std::optional<KeyFileValues> key = ParseKeyFile(ReadBytes(In("k.txt")));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->movie, 300);
  // "bin" is not listed either: the dictionary is checked by its size.
  EXPECT_EQ(key->dictionary, static_cast<int32_t>(ReadBytes(In("d/dict.bin")).size()));
}

TEST_F(CdnPublishTest, Errors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{}, 2, "no FOLDER given"},
      {{"--swf"}, 2, "--swf needs a value"},
      {{"--verbose", "x"}, 2, "unknown option --verbose"},
      {{"a", "b"}, 2, "more than one FOLDER given"},
      {{"/nonexistent/folder"}, 1, "not a folder"},
      {{"FOLDER", "--swf", "nope.swf"}, 1, "game frame movie nope.swf not found"},
      {{"FOLDER", "--dict", "../outside.txt"}, 1, "--dict must be a relative name"},
      {{"FOLDER", "--key", "/tmp/k.txt"}, 1, "--key must be a relative name"},
      {{"FOLDER", "--zip", "GameFrame.swf"}, 1, "--swf and --zip name the same file"},
      {{"FOLDER", "--dict", "missing/dir/d.txt"}, 1, "cannot write"},
  };
  for (Case c : cases) {
    for (std::string& arg : c.args) {
      if (arg == "FOLDER") arg = folder_;
    }
    EXPECT_EQ(Run(c.args), c.status) << c.message;
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
  }
  // Nothing was published by the failed runs.
  EXPECT_FALSE(std::filesystem::exists(In("hashkey.txt")));
  EXPECT_FALSE(std::filesystem::exists(In("hashdict.zip")));

  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.str().find("usage: cdn-publish FOLDER"), std::string::npos);
}

}  // namespace
}  // namespace fileserver
