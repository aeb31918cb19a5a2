/*
 * Checks HashDictionary's record format and lookups. AppendRecord writes one record, and
 * AddRecords parses a buffer of records and returns how many names it newly added. Find is exact
 * and case-sensitive, the first value seen for a name wins, even over earlier loads, and a
 * truncated tail keeps the complete records before it. LoadFile fills the same table from a file,
 * and Clear empties it.
 */
#include "fileserver/hash_dictionary.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/fileserver/dictionary_test_util.h"

namespace fileserver {
namespace {

using testing::TempDir;
using testing::WriteBytes;

// Fails the test if AppendRecord refuses the record. A refused record leaves `out` empty, as the
// limits test shows.
std::string Record(std::string_view name, int32_t value) {
  std::string out;
  EXPECT_TRUE(HashDictionary::AppendRecord(out, name, value));
  return out;
}

TEST(HashDictionaryTest, ReadsTheDocumentedRecordLayout) {
  // a.swf -> 1000
  const std::string bytes(
      "\x05"
      "a.swf"
      "\xE8\x03\x00\x00",
      10);
  // Ties the writer to the exact ten bytes the reader parses: the length byte, the five name bytes
  // and the four value bytes named in the truncation test.
  EXPECT_EQ(Record("a.swf", 1000), bytes);

  HashDictionary dictionary;
  EXPECT_EQ(dictionary.AddRecords(bytes), 1u);
  EXPECT_EQ(dictionary.Find("a.swf"), 1000);
  // No prefix match and no case folding.
  EXPECT_EQ(dictionary.Find("a.sw"), std::nullopt);
  EXPECT_EQ(dictionary.Find("A.swf"), std::nullopt);
}

TEST(HashDictionaryTest, ValuesAndNamesAtTheirLimits) {
  const std::string longest(kMaxDictionaryName, 'n');
  HashDictionary dictionary;
  // The empty name is a valid key, and values cover the whole int32 range, negatives included.
  dictionary.AddRecords(Record("", 7) + Record("neg", -1) + Record("min", INT32_MIN) +
                        Record(longest, 255) + Record("dir/x.dat", INT32_MAX));
  EXPECT_EQ(dictionary.Size(), 5u);
  EXPECT_EQ(dictionary.Find(""), 7);
  EXPECT_EQ(dictionary.Find("neg"), -1);
  EXPECT_EQ(dictionary.Find("min"), INT32_MIN);
  EXPECT_EQ(dictionary.Find(longest), 255);
  EXPECT_EQ(dictionary.Find("dir/x.dat"), INT32_MAX);

  std::string out;
  // One character past kMaxDictionaryName is refused, and `out` is left as it was, so no partial
  // record is appended.
  EXPECT_FALSE(HashDictionary::AppendRecord(out, longest + "n", 1));
  EXPECT_TRUE(out.empty());
}

TEST(HashDictionaryTest, FirstRecordOfANameWins) {
  HashDictionary dictionary;
  // The repeated a.swf is neither stored nor counted, so the count is 2 of 3.
  EXPECT_EQ(dictionary.AddRecords(Record("a.swf", 1) + Record("b.swf", 2) + Record("a.swf", 3)),
            2u);
  EXPECT_EQ(dictionary.Find("a.swf"), 1);
  // Also over names of an earlier load.
  EXPECT_EQ(dictionary.AddRecords(Record("b.swf", 20) + Record("c.swf", 30)), 1u);
  EXPECT_EQ(dictionary.Find("b.swf"), 2);
  EXPECT_EQ(dictionary.Find("c.swf"), 30);
}

TEST(HashDictionaryTest, TruncatedLastRecordKeepsTheCompleteOnes) {
  const std::string first = Record("a.swf", 1000);
  const std::string full = first + Record("bb.dat", 2000);
  // Every cut inside the second record: in its length byte, name and value.
  for (size_t cut = first.size(); cut < full.size(); ++cut) {
    HashDictionary dictionary;
    dictionary.AddRecords(std::string_view(full).substr(0, cut));
    EXPECT_EQ(dictionary.Size(), 1u) << cut;
    EXPECT_EQ(dictionary.Find("a.swf"), 1000) << cut;
  }
  // A length byte that claims more than the rest of the data.
  HashDictionary dictionary;
  dictionary.AddRecords(first + "\xFF" + std::string(200, 'x'));
  EXPECT_EQ(dictionary.Size(), 1u);
}

TEST(HashDictionaryTest, ManyNamesAcrossLoadsAndGrowth) {
  HashDictionary dictionary;
  constexpr int kNames = 20000;
  for (int part = 0; part < 4; ++part) {
    std::string records;
    // Names are spread over four loads by i modulo 4, so every load after the first adds to a
    // filled table, 40000 entries in all.
    for (int i = part; i < kNames; i += 4) {
      records += Record("res/" + std::to_string(i) + ".swf", i);
      // Each "res/i" is a prefix of "res/i.swf", so lookups must compare whole names.
      records += Record("res/" + std::to_string(i), -i);  // a prefix of another name
    }
    dictionary.AddRecords(records);
  }
  EXPECT_EQ(dictionary.Size(), 2u * kNames);
  for (int i = 0; i < kNames; ++i) {
    ASSERT_EQ(dictionary.Find("res/" + std::to_string(i) + ".swf"), i);
    ASSERT_EQ(dictionary.Find("res/" + std::to_string(i)), -i);
    ASSERT_EQ(dictionary.Find("res/" + std::to_string(i) + ".sw"), std::nullopt);
  }
  // Looks up a 300-character name that was never stored.
  EXPECT_EQ(dictionary.Find(std::string(300, 'r')), std::nullopt);
}

TEST(HashDictionaryTest, LoadFile) {
  TempDir dir;
  HashDictionary dictionary;
  // A missing file returns false and adds nothing.
  EXPECT_FALSE(dictionary.LoadFile(dir / "missing.txt"));
  EXPECT_EQ(dictionary.Size(), 0u);

  WriteBytes(dir / "empty.txt", "");
  // An empty file loads successfully with no records.
  EXPECT_TRUE(dictionary.LoadFile(dir / "empty.txt"));
  EXPECT_EQ(dictionary.Size(), 0u);

  WriteBytes(dir / "hashdict.txt", Record("a/b.swf", -5) + Record("c.png", 12));
  EXPECT_TRUE(dictionary.LoadFile(dir / "hashdict.txt"));
  EXPECT_EQ(dictionary.Find("a/b.swf"), -5);
  EXPECT_EQ(dictionary.Find("c.png"), 12);

  dictionary.Clear();
  EXPECT_EQ(dictionary.Find("c.png"), std::nullopt);
}

}  // namespace
}  // namespace fileserver
