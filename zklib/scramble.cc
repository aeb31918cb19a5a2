/*
 * XORs a buffer word by word with a four-entry table, cycling through it, so applying it twice
 * restores the data.
 */
#include "zklib/scramble.h"

#include <cstring>

namespace zklib {
namespace {

// File format: never change these values.
constexpr uint32_t kScrambleTable[4] = {0x5A3C96E1u, 0x1F2E3D4Cu, 0xA5B4C3D2u, 0x6E7F8091u};

}  // namespace

size_t ScrambleBuffer(void* buffer, size_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  // Only whole words are touched. For 10 bytes, words is 2, so bytes 8 and 9 stay as they are. The
  // fifth word of a longer buffer uses the first table entry again.
  const size_t words = length / 4;
  for (size_t i = 0; i < words; ++i) {
    const uint32_t key = kScrambleTable[i % 4];
    unsigned char* p = bytes + i * 4;
    p[0] ^= static_cast<unsigned char>(key);
    p[1] ^= static_cast<unsigned char>(key >> 8);
    p[2] ^= static_cast<unsigned char>(key >> 16);
    p[3] ^= static_cast<unsigned char>(key >> 24);
  }
  return words;
}

}  // namespace zklib
