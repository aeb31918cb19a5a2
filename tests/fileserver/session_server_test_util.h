#pragma once
// Helpers of the file server tests: dictionaries, cache files, waiting.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fileserver/check_value.h"
#include "fileserver/hash_dictionary.h"
#include "tests/fileserver/dictionary_test_util.h"

namespace fileserver::testing {

// CRC check value of plain content.
inline int32_t Crc(const std::string& content) {
  return CheckValueOfBuffer(CheckKind::kCrc, content.data(), content.size());
}

// Writes a dictionary file with the given records.
inline void WriteDictionary(const std::string& path,
                            const std::vector<std::pair<std::string, int32_t>>& records) {
  std::string bytes;
  for (const auto& [name, value] : records) HashDictionary::AppendRecord(bytes, name, value);
  WriteBytes(path, bytes);
}

// Polls `done` until it holds or `limit` passes.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits until `path` holds exactly `bytes`.
inline bool WaitForFile(const std::string& path, const std::string& bytes) {
  return WaitUntil([&] { return std::filesystem::exists(path) && ReadBytes(path) == bytes; });
}

}  // namespace fileserver::testing
