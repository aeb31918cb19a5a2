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

  size_t Size() const { return count_; }
  void Clear();

  // Appends one record to `out`; false (nothing appended) when the name is
  // longer than kMaxDictionaryName bytes.
  static bool AppendRecord(std::string& out, std::string_view name, int32_t value);

 private:
  // One slot of the open-addressing index; `name` null = empty. Names point
  // into buffers_, so loading copies nothing per record.
  struct Slot {
    const char* name = nullptr;
    uint32_t hash_and_length = 0;  // high 24 bits of the hash, low 8 the length
    int32_t value = 0;
  };

  // Parses `size` bytes of `buffer` in place; keeps the buffer when a name
  // from it was added.
  size_t AddOwnedRecords(std::unique_ptr<char[]> buffer, size_t size);
  // Inserts unless the name is present; true when inserted.
  bool Insert(std::string_view name, int32_t value);
  // Makes room for `count` names at a load factor of at most 1/2.
  void Reserve(size_t count);
  // The slot holding `name`, or the empty slot where it would go; `hash` is
  // the name's hash. Needs at least one empty slot.
  size_t Probe(std::string_view name, size_t hash) const;
  // What a slot stores of a name's hash and length.
  static uint32_t SlotKey(std::string_view name, size_t hash);

  std::vector<std::unique_ptr<char[]>> buffers_;
  std::vector<Slot> slots_;  // size 0 or a power of two
  size_t count_ = 0;
};

}  // namespace fileserver
