#pragma once
// Helpers shared by the config tests: the message box a failure shows,
// temporary directories, zips and synthetic executables.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "config/config_error.h"
#include "config/zip_writer.h"
#include "platform/message_box.h"
#include "tests/support/temp_dir.h"
#include "zklib/os/fs_path.h"

namespace config_test {

struct Box {
  std::string text;
  std::string caption;
  bool operator==(const Box&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "{" << b.caption << ": " << b.text << "}";
}

// The message box the launcher shows for `result`: none after success and
// for the silent failures.
inline std::vector<Box> BoxesOf(const config::Result& result) {
  const config::ErrorMessage m = config::MessageFor(result.error());
  if (m.text.empty()) return {};
  return {Box{std::string(m.text), std::string(m.caption)}};
}

using test_support::TempDir;

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Bytes MakeZip(std::initializer_list<std::pair<std::string, std::string>> entries,
                     bool deflate = true) {
  config::ZipWriter writer;
  for (const auto& [name, data] : entries) EXPECT_TRUE(writer.Add(name, data, deflate));
  auto zip = writer.Finish();
  EXPECT_TRUE(zip.has_value());
  return zip.value_or(Bytes{});
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline void PutLE(Bytes& b, size_t at, uint64_t value, int bytes) {
  if (b.size() < at + bytes) b.resize(at + bytes, 0);
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A PE-like image: "MZ", e_lfanew = pe, "PE\0\0", N sections; the last
// section header says raw data at raw_offset of raw_size; the image is
// padded with 0xCC up to `image_size` bytes.
inline Bytes MakePe(uint32_t pe, uint16_t sections, uint32_t raw_offset, uint32_t raw_size,
                    size_t image_size) {
  Bytes b(image_size, 0xCC);
  b[0] = 'M';
  b[1] = 'Z';
  PutLE(b, 0x3C, pe, 4);
  PutLE(b, pe, 0x00004550, 4);  // "PE\0\0"
  PutLE(b, pe + 4, 0x14C, 2);   // i386
  PutLE(b, pe + 6, sections, 2);
  for (uint16_t i = 0; i < sections; ++i) {
    size_t h = pe + 248 + size_t{i} * 40;
    // Earlier sections: raw data well before the last one.
    uint32_t off = (i + 1 == sections) ? raw_offset : 0x400 + i * 0x200;
    uint32_t size = (i + 1 == sections) ? raw_size : 0x200;
    PutLE(b, h + 16, size, 4);
    PutLE(b, h + 20, off, 4);
  }
  return b;
}

}  // namespace config_test
