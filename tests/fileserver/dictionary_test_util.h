/*
 * Small helpers for the fileserver tests: writing and reading whole files as raw bytes, producing
 * the scrambled form the cache stores, and making reproducible pseudo-random content from a seed.
 */
#pragma once
// Helpers shared by the dictionary and cache tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/temp_dir.h"
#include "zklib/scramble.h"

namespace fileserver::testing {

using test_support::TempDir;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  // Missing parent directories are created first, so tests can write nested cache paths. The
  // temporary stream is closed at the end of the statement, so the file is complete when the
  // function returns.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads to the end of the stream. A missing file yields an empty string, because the failed
  // stream's iterator equals the end iterator.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The cache's stored form of `plain`: first min(size, 256) bytes scrambled.
inline std::string Scrambled(std::string plain) {
  // `plain` is taken by value, so only the copy is scrambled in place and the caller's string is
  // unchanged. An empty input scrambles nothing.
  zklib::ScrambleBuffer(plain.data(), std::min(plain.size(), zklib::kScrambledPrefix));
  return plain;
}

inline std::string RandomBytes(size_t size, uint32_t seed) {
  // std::mt19937 is fully specified by the standard, so the same seed and size always give the
  // same bytes. Only the low 8 bits of each 32-bit draw are kept.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

}  // namespace fileserver::testing
