#pragma once
// The hash dictionary: which check value each resource file must have.
//
// File format: records from the first byte to the end, no header:
//   1 byte  n, the name length (0..255)
//   n bytes the name as the game requests it (relative, "/" separators,
//           UTF-8), no terminator
//   4 bytes the check value, signed 32-bit little-endian
// The first record of a name wins, also over names added by an earlier
// load. A record that does not fit in the rest of the data ends the parsing;
// the complete records before it are kept.
//
// Not thread-safe: the owner (ResourceManager) serialises access.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fileserver {

// Longest name a record can hold.
inline constexpr size_t kMaxDictionaryName = 255;

class HashDictionary {
 public:
  HashDictionary() = default;
  HashDictionary(const HashDictionary&) = delete;
  HashDictionary& operator=(const HashDictionary&) = delete;

  // Adds the records of a dictionary file. False, with the dictionary
  // unchanged, when the file does not exist or cannot be read.
  bool LoadFile(const std::string& path);

  // Adds the records held in `data` (a copy is kept). Returns the number of
  // names added.
  size_t AddRecords(std::string_view data);

  // The value stored for `name` (compared byte by byte), or nullopt.
  std::optional<int32_t> Find(std::string_view name) const;

  size_t Size() const { return values_.size(); }
  void Clear();

  // Appends one record to `out`; false (nothing appended) when the name is
  // longer than kMaxDictionaryName bytes.
  static bool AppendRecord(std::string& out, std::string_view name, int32_t value);

 private:
  // Parses `size` bytes of `buffer` in place; keeps the buffer when a name
  // from it was added, since the keys point into it.
  size_t AddOwnedRecords(std::unique_ptr<char[]> buffer, size_t size);

  std::vector<std::unique_ptr<char[]>> buffers_;
  std::unordered_map<std::string_view, int32_t> values_;
};

}  // namespace fileserver
