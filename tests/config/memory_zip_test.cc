/*
 * Exercises MemoryZip, which opens a zip held in memory, finds entries by name and extracts them.
 * Open must come first. Locate then makes an entry current and returns its uncompressed size as
 * the central directory claims it, and ExtractCurrent or StoredCurrent act on that current entry.
 * Read gives the same result as Locate followed by ExtractCurrent. Extraction is refused when the
 * CRC, the sizes or the data disagree, so a located size is only a claim. Open on another buffer
 * replaces the archive, and a move transfers it.
 */
#include "config/memory_zip.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_util.h"

namespace config {
namespace {

using config_test::Bytes;
using config_test::MakeZip;
using config_test::ToBytes;

TEST(MemoryZip, LocateAndExtract) {
  // Both methods run so that stored and deflated entries pass the same checks; only StoredCurrent
  // is expected to differ.
  for (bool deflate : {true, false}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    std::string big(100000, 'a');
    // Every seventh byte becomes a digit, so the data is not a single repeated byte.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('0' + i % 10);
    Bytes zip = MakeZip({{"config/cg.txt", "[global]\nlinkCount=1\n"},
                         {"config/Big.bin", big},
                         {"config/empty.txt", ""}},
                        deflate);
    MemoryZip z;
    ASSERT_TRUE(z.Open(zip.data(), zip.size()));
    // 21 is the byte length of "[global]\nlinkCount=1\n".
    EXPECT_EQ(z.Locate("config/cg.txt", true), 21u);
    EXPECT_EQ(z.ExtractCurrent(), ToBytes("[global]\nlinkCount=1\n"));
    EXPECT_EQ(z.Read("config/Big.bin"), ToBytes(big));
    auto empty = z.Read("config/empty.txt");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    // Names come back in archive order, not sorted.
    EXPECT_EQ(z.EntryNames(),
              (std::vector<std::string>{"config/cg.txt", "config/Big.bin", "config/empty.txt"}));
    // A stored entry is also given where it lies, without a copy.
    ASSERT_TRUE(z.Locate("config/Big.bin", true));
    // Only a stored entry has a view into the caller's buffer; for deflated data the view is
    // nullopt.
    const auto in_place = z.StoredCurrent();
    EXPECT_EQ(in_place.has_value(), !deflate);
    if (in_place) {
      EXPECT_GE(in_place->data(), zip.data());
      EXPECT_LE(in_place->data() + in_place->size(), zip.data() + zip.size());
      EXPECT_EQ(Bytes(in_place->begin(), in_place->end()), ToBytes(big));
    }
  }
}

TEST(MemoryZip, CaseSensitivity) {
  Bytes zip = MakeZip({{"config/Hashdict.TXT", "dict"}});
  MemoryZip z;
  ASSERT_TRUE(z.Open(zip.data(), zip.size()));
  // With true the name must match exactly; with false, case is ignored, and either way the entry
  // found becomes current.
  EXPECT_FALSE(z.Locate("config/hashdict.txt", true));
  EXPECT_FALSE(z.Read("config/hashdict.txt", true));
  EXPECT_EQ(z.Locate("config/hashdict.txt", false), 4u);
  EXPECT_EQ(z.ExtractCurrent(), ToBytes("dict"));
  EXPECT_EQ(z.Read("CONFIG/HASHDICT.txt", false), ToBytes("dict"));
  EXPECT_EQ(z.Read("config/Hashdict.TXT", true), ToBytes("dict"));
}

TEST(MemoryZip, AbsentEntriesAndNoCurrent) {
  Bytes zip = MakeZip({{"a", "1"}});
  MemoryZip z;
  EXPECT_FALSE(z.ExtractCurrent());  // not open
  EXPECT_FALSE(z.Locate("a", true));
  ASSERT_TRUE(z.Open(zip.data(), zip.size()));
  EXPECT_FALSE(z.ExtractCurrent());  // nothing located yet
  EXPECT_FALSE(z.Locate("b", true));
  EXPECT_FALSE(z.ExtractCurrent());
  // A name with an embedded NUL must not match "a" by its first byte, and an empty name matches
  // nothing.
  EXPECT_FALSE(z.Locate(std::string("a\0b", 3), true));
  EXPECT_FALSE(z.Locate("", true));
}

// A damaged directory entry after the one asked for: neither a miss nor a
// listing that stopped on it keeps later lookups from finding the entry.
TEST(MemoryZip, LookupsAfterAWalkStoppedOnADamagedEntry) {
  Bytes zip = MakeZip({{"config/cg.txt", "[global]\n"}, {"config/b.png", "png"}});
  const std::string central = "PK\x01\x02";
  // PK\x01\x02 marks a central directory entry; the first and last hits are the two entries, and
  // the assert proves they differ.
  const auto second = std::search(zip.begin() + 1, zip.end(), central.begin(), central.end());
  const auto last = std::find_end(zip.begin(), zip.end(), central.begin(), central.end());
  ASSERT_NE(second, last);
  *last = 'X';  // the second directory entry's signature
  MemoryZip z;
  ASSERT_TRUE(z.Open(zip.data(), zip.size()));
  // The miss walks the directory up to the damaged entry; the lookups after it must still find the
  // first entry, by exact and by case-folded name.
  EXPECT_FALSE(z.Read("config/absent.txt"));
  EXPECT_EQ(z.Read("config/cg.txt"), ToBytes("[global]\n"));
  EXPECT_EQ(z.EntryNames(), std::vector<std::string>{"config/cg.txt"});
  EXPECT_EQ(z.Read("CONFIG/CG.TXT", false), ToBytes("[global]\n"));
}

TEST(MemoryZip, NotAZip) {
  // The cases are plain text, zeros, an end-record signature alone (shorter than the 22-byte end
  // record), and nothing at all.
  const Bytes cases[] = {ToBytes("this is not a zip archive at all"), Bytes(5000, 0),
                         ToBytes("PK\x05\x06"), Bytes{}};
  for (const auto& b : cases) {
    MemoryZip z;
    EXPECT_FALSE(z.Open(b.data(), b.size()));
    EXPECT_FALSE(z.IsOpen());
  }
  MemoryZip z;
  EXPECT_FALSE(z.Open(nullptr, 10));
}

TEST(MemoryZip, TruncatedArchiveFails) {
  Bytes zip = MakeZip({{"a", std::string(1000, 'x')}});
  // The cuts take one byte off the end record, remove the whole 22-byte end record, keep only the
  // 30-byte local header, and keep the signature alone.
  for (size_t cut : {zip.size() - 1, zip.size() - 22, size_t{30}, size_t{4}}) {
    MemoryZip z;
    EXPECT_FALSE(z.Open(zip.data(), cut)) << cut;
  }
}

TEST(MemoryZip, DamagedEntryIsUnreadable) {
  std::string text(2000, 'q');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7919) % 26);
  Bytes zip = MakeZip({{"a.txt", text}}, /*deflate=*/false);
  // Stored data starts after the 30-byte local header and the 5-byte name.
  zip[30 + 5 + 100] ^= 0xFF;
  MemoryZip z;
  ASSERT_TRUE(z.Open(zip.data(), zip.size()));
  // The size comes from the directory, so Locate succeeds; the flipped byte is caught only when
  // the data is checked.
  EXPECT_EQ(z.Locate("a.txt", true), 2000u);
  EXPECT_FALSE(z.ExtractCurrent());  // CRC mismatch
  EXPECT_FALSE(z.StoredCurrent());
  Bytes deflated = MakeZip({{"a.txt", text}}, true);
  // Reusing z, Open replaces the first archive; a byte flipped inside the compressed stream must
  // make Read fail as well.
  deflated[30 + 5 + 3] ^= 0x55;
  ASSERT_TRUE(z.Open(deflated.data(), deflated.size()));
  EXPECT_FALSE(z.Read("a.txt"));
}

// The buffer is sized from the archive's claim before any data is read: a
// size its bytes cannot give is refused, while the best real deflate ratio
// still extracts.
TEST(MemoryZip, EntrySizeMustFitItsCompressedBytes) {
  // A megabyte of zeros deflates to under 3000 bytes, a ratio above 300:1 that must still extract.
  const std::string zeros(1000000, '\0');
  Bytes dense = MakeZip({{"zeros.bin", zeros}}, /*deflate=*/true);
  ASSERT_LT(dense.size(), 3000u);
  MemoryZip z;
  ASSERT_TRUE(z.Open(dense.data(), dense.size()));
  EXPECT_EQ(z.Read("zeros.bin"), ToBytes(zeros));

  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    Bytes zip = MakeZip({{"a.txt", "abc"}}, deflate);
    const std::string central = "PK\x01\x02";
    const auto entry = std::search(zip.begin(), zip.end(), central.begin(), central.end());
    ASSERT_NE(entry, zip.end());
    const uint32_t claimed = 200u * 1024 * 1024;  // under kMaxEntrySize
    // Offset 24 of a central directory entry holds the uncompressed size, written little-endian.
    for (int i = 0; i < 4; ++i) entry[24 + i] = static_cast<uint8_t>(claimed >> (8 * i));
    ASSERT_TRUE(z.Open(zip.data(), zip.size()));
    // Locate reports the claim as it stands; extraction refuses it because a few compressed bytes
    // cannot give 200 MiB.
    EXPECT_EQ(z.Locate("a.txt", true), claimed);
    EXPECT_FALSE(z.ExtractCurrent());
  }
}

// Sizes that do not match the entry's data: fewer bytes claimed than the
// data gives, and compressed data claimed to run past the archive.
TEST(MemoryZip, EntrySizesThatLieAreRefused) {
  struct Case {
    const char* what;
    int offset;  // in the central directory entry
    uint32_t value;
  };
  // Offset 24 is the uncompressed size, set to 2 of the 9 real bytes. Offset 20 is the compressed
  // size, set to 1 MiB in a far smaller archive.
  const Case cases[] = {{"uncompressed size short", 24, 2},
                        {"compressed size past the end", 20, 1u << 20}};
  for (bool deflate : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(deflate ? "deflated, " : "stored, ") + c.what);
      Bytes zip = MakeZip({{"a.txt", "abcabcabc"}}, deflate);
      const std::string central = "PK\x01\x02";
      const auto entry = std::search(zip.begin(), zip.end(), central.begin(), central.end());
      ASSERT_NE(entry, zip.end());
      for (int i = 0; i < 4; ++i) entry[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
      MemoryZip z;
      ASSERT_TRUE(z.Open(zip.data(), zip.size()));
      ASSERT_TRUE(z.Locate("a.txt", true));
      EXPECT_FALSE(z.ExtractCurrent());
      EXPECT_FALSE(z.StoredCurrent());
    }
  }
}

TEST(MemoryZip, MoveKeepsArchive) {
  Bytes zip = MakeZip({{"a", "1"}});
  MemoryZip a;
  ASSERT_TRUE(a.Open(zip.data(), zip.size()));
  MemoryZip b(std::move(a));
  // The moved-from object is left closed.
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(b.Read("a"), ToBytes("1"));
  MemoryZip c;
  c = std::move(b);
  EXPECT_EQ(c.Read("a"), ToBytes("1"));
}

}  // namespace
}  // namespace config
