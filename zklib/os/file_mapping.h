#pragma once
// A read-only view of a whole file (the program reads its appended package
// in place), over mmap (file_mapping-posix.cc) or a Windows file mapping
// (file_mapping-win32.cc).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zklib::os {

class FileMapping {
 public:
  enum class Error { kNone, kOpen, kNotAFile, kMap };

  // The mapping of the file at `path` (UTF-8), or null with the step that
  // failed in *error. An empty file opens with no view (Data() null).
  static std::unique_ptr<FileMapping> Open(const std::string& path, Error* error);
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  const uint8_t* Data() const { return static_cast<const uint8_t*>(view_); }
  size_t Size() const { return size_; }

 private:
  FileMapping() = default;

  // The file and, on Windows, the mapping object; system-specific values.
  intptr_t file_ = -1;
  intptr_t mapping_ = 0;
  void* view_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zklib::os
