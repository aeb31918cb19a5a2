#pragma once
// A zip archive held in memory.
//
// MemoryZip opens an archive that lies in a caller-owned block of memory
// (the mapped view of the launcher's own file, or a downloaded body) through
// a small read-only minizip file-function adapter; the bytes are never
// copied. The block must outlive the MemoryZip.
//
// Thread: one thread at a time (minizip keeps a current-entry cursor).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace config {

class MemoryZip {
 public:
  // Largest entry Extract() will allocate for (uncompressed size); a larger
  // entry is treated as unreadable. Package entries are images and movies.
  static constexpr uint64_t kMaxEntrySize = 256u * 1024u * 1024u;

  MemoryZip() = default;
  ~MemoryZip();
  MemoryZip(const MemoryZip&) = delete;
  MemoryZip& operator=(const MemoryZip&) = delete;
  MemoryZip(MemoryZip&& other) noexcept;
  MemoryZip& operator=(MemoryZip&& other) noexcept;

  // Opens the archive at data[0, length). Closes any archive opened before.
  // False when the bytes are not a zip archive (or length is 0).
  bool Open(const void* data, size_t length);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

  // Makes the entry called `name` the current one. case_sensitive = true
  // compares bytes exactly (the package); false ignores ASCII letter case
  // (downloaded archives). Returns the entry's uncompressed size, or nullopt when
  // there is no such entry (the current entry is then undefined).
  std::optional<uint64_t> Locate(std::string_view name, bool case_sensitive);

  // Extracts the current entry into a buffer of exactly its uncompressed
  // size. nullopt when no entry is current, the entry is larger than
  // kMaxEntrySize or than its compressed bytes (which must lie in the
  // archive) can give, or its data cannot be inflated / fails its CRC check.
  std::optional<std::vector<uint8_t>> ExtractCurrent();

  // The current entry's bytes where they lie in the archive, without a
  // copy, when it is stored uncompressed and its data passes its check;
  // nullopt otherwise (ExtractCurrent then gives a deflated entry). The
  // span lives as long as the caller's block.
  std::optional<std::span<const uint8_t>> StoredCurrent();

  // Locate + ExtractCurrent.
  std::optional<std::vector<uint8_t>> Read(std::string_view name, bool case_sensitive = true);

  // Names of all entries in archive order (directories included).
  std::vector<std::string> EntryNames();

 private:
  // Where the current entry's data lies in the archive and how it is kept;
  // nullopt when it is damaged or encrypted.
  struct EntryData;
  std::optional<EntryData> CurrentData();

  void* handle_ = nullptr;         // unzFile
  const uint8_t* data_ = nullptr;  // the archive's bytes (the caller's)
  uint64_t length_ = 0;
  bool has_current_ = false;
};

}  // namespace config
