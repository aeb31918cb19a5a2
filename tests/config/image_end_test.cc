/*
 * Checks that FindImageEnd finds where a PE or ELF image's own bytes end, and that LocatePackage
 * treats whatever follows that end as the appended package. Each table case builds a synthetic
 * header with MakePe, MakeElf64 or MakeElf32. It then compares the end found, which is nullopt
 * when the headers cannot be read within the buffer, and the package length, which is nonzero only
 * when bytes lie past the end. The host's /bin/true checks the ELF path on a real program, and
 * input in an unknown format must give neither an end nor a package.
 */
#include "config/image_end.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace config {
namespace {

using config_test::Bytes;
using config_test::MakePe;
using config_test::PutLE;

// One PE case: end is the expected FindImageEnd result, and package_length is the LocatePackage
// length, 0 when nothing follows the image.
struct PeCase {
  const char* name;
  Bytes file;
  std::optional<uint64_t> end;
  uint64_t package_length;
};

TEST(ImageEnd, PeTable) {
  // Image of 0x1000 bytes whose last section ends at 0xE00 + 0x200.
  Bytes exact = MakePe(0x80, 3, 0xE00, 0x200, 0x1000);
  // Padding 77 bytes past 0x1000 makes those 77 bytes the package, found at offset 0x1000.
  Bytes appended = exact;
  appended.resize(0x1000 + 77, 'Z');
  Bytes one_section = MakePe(0x40, 1, 0x200, 0x100, 0x400);
  // The end beyond the file is still returned, but with no bytes past it there is no package.
  Bytes past_end = MakePe(0x80, 2, 0x1000, 0x800, 0x1000);  // claims 0x1800
  Bytes lfanew_outside = MakePe(0x80, 1, 0x200, 0x10, 0x400);
  // Offset 0x3C is e_lfanew, which is the first MakePe argument here; pointing it far past the
  // buffer must make the headers unreadable.
  PutLE(lfanew_outside, 0x3C, 0x7FFFFFF0, 4);
  Bytes lfanew_huge = MakePe(0x80, 1, 0x200, 0x10, 0x400);
  PutLE(lfanew_huge, 0x3C, 0xFFFFFFFF, 4);
  Bytes table_outside = MakePe(0x80, 1, 0x200, 0x10, 0x400);
  PutLE(table_outside, 0x86, 0xFFFF, 2);  // 65535 sections: table past the end
  // With no sections there is nothing to end on, so no end is found.
  Bytes zero_sections = MakePe(0x80, 1, 0x200, 0x10, 0x400);
  PutLE(zero_sections, 0x86, 0, 2);
  Bytes truncated_header = MakePe(0x80, 1, 0x200, 0x10, 0x400);
  truncated_header.resize(0x80 + 248 + 20);  // raw offset field cut off
  Bytes only_mz = {'M', 'Z'};
  Bytes mz_short = {'M', 'Z', 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes wrapping = MakePe(0x80, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0x400);  // 64-bit sum, no wrap

  // Worked ends: 0xE00 + 0x200 = 0x1000 leaves nothing over, and 0x200 + 0x100 = 0x300 leaves
  // 0x100 of a 0x400-byte file. 0xFFFFFFFF + 0xFFFFFFFF = 0x1FFFFFFFE, which only a 64-bit sum
  // yields.
  const PeCase cases[] = {
      {"exact", exact, 0x1000, 0},
      {"appended", appended, 0x1000, 77},
      {"one section", one_section, 0x300, 0x100},
      {"raw data past end of file", past_end, 0x1800, 0},
      {"e_lfanew outside file", lfanew_outside, std::nullopt, 0},
      {"e_lfanew 0xFFFFFFFF", lfanew_huge, std::nullopt, 0},
      {"section table outside file", table_outside, std::nullopt, 0},
      {"zero sections", zero_sections, std::nullopt, 0},
      {"truncated section header", truncated_header, std::nullopt, 0},
      {"only MZ", only_mz, std::nullopt, 0},
      {"short MZ", mz_short, std::nullopt, 0},
      {"offset+size beyond 32 bits", wrapping, uint64_t{0x1FFFFFFFE}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case, even the unreadable ones, must still be detected as PE, so each failure comes
    // from FindImageEnd and not from format detection.
    EXPECT_EQ(DetectImageFormat(c.file.data(), c.file.size()), ImageFormat::kPe);
    EXPECT_EQ(FindImageEnd(c.file.data(), c.file.size()), c.end);
    PackageLocation loc = LocatePackage(c.file.data(), c.file.size());
    EXPECT_EQ(loc.length, c.package_length);
    // The offset is only checked when a package exists, because c.end is nullopt in the failing
    // cases.
    if (c.package_length > 0) {
      EXPECT_EQ(loc.offset, *c.end);
    }
  }
}

// A 64-bit little-endian ELF header with program and section header tables.
Bytes MakeElf64(uint64_t phoff, uint16_t phnum, uint64_t shoff, uint16_t shnum,
                std::vector<std::pair<uint64_t, uint64_t>> segments, size_t size) {
  // Arguments are the table offsets and counts, the PT_LOAD segments as (p_offset, p_filesz)
  // pairs, and the total file size; every other byte stays zero.
  Bytes b(size, 0);
  b[0] = 0x7F;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = 2;  // 64-bit
  b[5] = 1;  // little-endian
  // b[6] is EI_VERSION, set to 1.
  b[6] = 1;
  PutLE(b, 0x20, phoff, 8);
  PutLE(b, 0x28, shoff, 8);
  // e_ehsize 64, e_phentsize 56, e_phnum, e_shentsize 64 and e_shnum follow; a reader multiplies
  // the counts by these entry sizes.
  PutLE(b, 0x34, 64, 2);
  PutLE(b, 0x36, 56, 2);
  PutLE(b, 0x38, phnum, 2);
  PutLE(b, 0x3A, 64, 2);
  PutLE(b, 0x3C, shnum, 2);
  // Only segments.size() program headers are written, so phnum may claim more than are filled, as
  // in the outside-file case where none are.
  for (size_t i = 0; i < segments.size(); ++i) {
    size_t ph = phoff + i * 56;
    PutLE(b, ph, 1, 4);                       // PT_LOAD
    PutLE(b, ph + 8, segments[i].first, 8);   // p_offset
    PutLE(b, ph + 32, segments[i].second, 8); // p_filesz
  }
  // Keeps the result exactly size bytes even where header fields lie past it, as in the 0x30-byte
  // truncated case.
  b.resize(size);
  return b;
}

Bytes MakeElf32(uint32_t phoff, uint16_t phnum, uint32_t shoff, uint16_t shnum,
                std::vector<std::pair<uint32_t, uint32_t>> segments, size_t size) {
  Bytes b(size, 0);
  b[0] = 0x7F;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = 1;  // 32-bit
  b[5] = 1;
  b[6] = 1;
  // In the 32-bit layout, e_phoff and e_shoff are 4 bytes at 0x1C and 0x20, entries are 32 and 40
  // bytes, and p_offset and p_filesz sit at 4 and 16.
  PutLE(b, 0x1C, phoff, 4);
  PutLE(b, 0x20, shoff, 4);
  PutLE(b, 0x28, 52, 2);
  PutLE(b, 0x2A, 32, 2);
  PutLE(b, 0x2C, phnum, 2);
  PutLE(b, 0x2E, 40, 2);
  PutLE(b, 0x30, shnum, 2);
  for (size_t i = 0; i < segments.size(); ++i) {
    size_t ph = phoff + i * 32;
    PutLE(b, ph, 1, 4);
    PutLE(b, ph + 4, segments[i].first, 4);
    PutLE(b, ph + 16, segments[i].second, 4);
  }
  b.resize(size);
  return b;
}

struct ElfCase {
  const char* name;
  Bytes file;
  std::optional<uint64_t> end;
  uint64_t package_length;
};

TEST(ImageEnd, ElfTable) {
  // The end is the furthest of the section header table's end and the segments' p_offset +
  // p_filesz. 0x2000 + 10*64 = 0x2280 beats 0x1900. 0x1000 + 0x1000 = 0x2000 beats 0x400 + 2*64 =
  // 0x480, leaving 0x100 of 0x2100. 0x1000 + 5*40 = 0x10C8, and 0x900 beats 0x100 + 40 = 0x128.
  const ElfCase cases[] = {
      // Section header table last (the usual layout): 0x2000 + 10*64.
      {"64: shdr table last", MakeElf64(64, 2, 0x2000, 10, {{0, 0x800}, {0x1000, 0x900}}, 0x2280),
       0x2280, 0},
      {"64: shdr table last + appended",
       MakeElf64(64, 2, 0x2000, 10, {{0, 0x800}, {0x1000, 0x900}}, 0x2280 + 500), 0x2280, 500},
      // Segment content beyond the section header table.
      {"64: segment last", MakeElf64(64, 2, 0x400, 2, {{0, 0x300}, {0x1000, 0x1000}}, 0x2100),
       0x2000, 0x100},
      // No section headers (e_shoff 0): segments only.
      {"64: no sections", MakeElf64(64, 1, 0, 0, {{0, 0x600}}, 0x700), 0x600, 0x100},
      {"64: segment past end of file", MakeElf64(64, 1, 0, 0, {{0, 0x6000}}, 0x700), 0x6000, 0},
      {"64: program headers outside file", MakeElf64(0x10000, 1, 0x200, 1, {}, 0x300),
       std::nullopt, 0},
      {"64: truncated header", MakeElf64(64, 0, 0, 0, {}, 0x30), std::nullopt, 0},
      {"32: shdr table last", MakeElf32(52, 1, 0x1000, 5, {{0, 0x900}}, 0x1000 + 200 + 64),
       0x10C8, 64},
      {"32: segment last", MakeElf32(52, 1, 0x100, 1, {{0, 0x900}}, 0x910), 0x900, 0x10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindImageEnd(c.file.data(), c.file.size()), c.end);
    EXPECT_EQ(LocatePackage(c.file.data(), c.file.size()).length, c.package_length);
  }
}

TEST(ImageEnd, RealElfIsWholeFile) {
  Bytes self = config_test::ReadFile("/bin/true");
  ASSERT_GT(self.size(), 1000u);
  // Assumes the host's /bin/true is a 64-bit ELF whose own end is the whole file.
  EXPECT_EQ(DetectImageFormat(self.data(), self.size()), ImageFormat::kElf64);
  EXPECT_EQ(FindImageEnd(self.data(), self.size()), self.size());
  Bytes longer = self;
  longer.resize(self.size() + 123, 'x');
  PackageLocation loc = LocatePackage(longer.data(), longer.size());
  EXPECT_EQ(loc.offset, self.size());
  EXPECT_EQ(loc.length, 123u);
}

TEST(ImageEnd, UnknownFormatHasNoPackage) {
  // The cases are empty input, a zip local header, a shell script, and an ELF magic whose class
  // byte 9 is neither 32-bit nor 64-bit.
  const Bytes cases[] = {{}, {'P', 'K', 3, 4, 1, 2}, {'#', '!', '/', 'b'}, {0x7F, 'E', 'L', 'F', 9, 1}};
  for (const auto& b : cases) {
    EXPECT_EQ(FindImageEnd(b.data(), b.size()), std::nullopt);
    EXPECT_EQ(LocatePackage(b.data(), b.size()).length, 0u);
  }
  EXPECT_EQ(FindImageEnd(nullptr, 0), std::nullopt);
}

}  // namespace
}  // namespace config
