/*
 * Pins down ScrambleBuffer: it changes whole four-byte words, returns how many it changed, and
 * leaves any tail and buffers under four bytes as they are. Applying it twice restores the input.
 */
#include "zklib/scramble.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(Scramble, SevenBytesTouchOnlyTheFirstWordAndTwiceRestores) {
  unsigned char data[7] = {1, 2, 3, 4, 5, 6, 7};
  unsigned char original[7];
  std::memcpy(original, data, 7);
  // Seven bytes hold one whole word, so the count is 1 and bytes 4 to 6 keep their values.
  EXPECT_EQ(zklib::ScrambleBuffer(data, 7), 1u);
  EXPECT_NE(std::memcmp(data, original, 4), 0);
  EXPECT_EQ(std::memcmp(data + 4, original + 4, 3), 0);
  zklib::ScrambleBuffer(data, 7);
  EXPECT_EQ(std::memcmp(data, original, 7), 0);
}

TEST(Scramble, TableIsAFixedFileFormat) {
  // Zero bytes reveal the table: these values must never change, or every
  // existing cache becomes unreadable.
  std::vector<unsigned char> zeros(20, 0);
  // Twenty bytes make five whole words.
  EXPECT_EQ(zklib::ScrambleBuffer(zeros.data(), zeros.size()), 5u);
  const unsigned char expected[20] = {0xE1, 0x96, 0x3C, 0x5A, 0x4C, 0x3D, 0x2E, 0x1F, 0xD2, 0xC3,
                                      0xB4, 0xA5, 0x91, 0x80, 0x7F, 0x6E, 0xE1, 0x96, 0x3C, 0x5A};
  EXPECT_EQ(std::memcmp(zeros.data(), expected, 20), 0);
}

TEST(Scramble, ShortBuffersAreUntouched) {
  unsigned char data[3] = {9, 8, 7};
  EXPECT_EQ(zklib::ScrambleBuffer(data, 3), 0u);
  EXPECT_EQ(data[0], 9);
  // A null buffer of length zero returns 0.
  EXPECT_EQ(zklib::ScrambleBuffer(nullptr, 0), 0u);
}

}  // namespace
