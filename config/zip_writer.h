#pragma once
// Builds a zip archive in memory with minizip's zip.h (tests and the
// operator's packer; the launcher itself only reads archives).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace config {

class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds one entry. `name` is stored as given ("/" separators). deflate =
  // false stores the bytes. mtime (local time) is the entry's date; 0 gives
  // 1980-01-01 00:00. False on failure (the writer is then unusable).
  bool Add(std::string_view name, std::span<const uint8_t> data, bool deflate = true,
           std::time_t mtime = 0);
  bool Add(std::string_view name, std::string_view text, bool deflate = true,
           std::time_t mtime = 0);

  // Writes the central directory and returns the archive; nullopt when any
  // step failed. The writer is closed afterwards.
  std::optional<std::vector<uint8_t>> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace config
