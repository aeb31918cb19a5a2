/*
 * Maps a whole file read-only through a file handle, a mapping object and a view. All three are
 * stored in the FileMapping so its destructor can release whichever were made, in reverse order.
 * An early return drops the unique_ptr, which runs that destructor on the partly built object. A
 * path that does not convert to UTF-16 fails as kOpen.
 */
#include <windows.h>

#include "zklib/os/file_mapping.h"
#include "zklib/os/wide-win32.h"

namespace zklib::os {

std::unique_ptr<FileMapping> FileMapping::Open(const std::string& path, Error* error) {
  std::unique_ptr<FileMapping> mapping(new FileMapping);
  auto fail = [error](Error reason) {
    *error = reason;
    return nullptr;
  };
  const std::wstring wide = WideFromUtf8(path);
  if (wide.empty()) return fail(Error::kOpen);
  // Shared for deleting: a running program's file may be renamed away by
  // its own update.
  HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(Error::kOpen);
  mapping->file_ = reinterpret_cast<intptr_t>(file);
  LARGE_INTEGER size{};
  // GetFileType turns away pipes and character devices. A size that does not fit size_t, possible
  // on 32-bit builds, is refused rather than cut.
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size) ||
      static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) {
    return fail(Error::kNotAFile);
  }
  mapping->size_ = static_cast<size_t>(size.QuadPart);
  // A mapping of an empty file cannot be made (and is not needed).
  if (mapping->size_ > 0) {
    // Zero for both size halves makes the mapping cover the whole file as it is now, and a zero
    // length in MapViewOfFile maps all of it.
    HANDLE object = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (object == nullptr) return fail(Error::kMap);
    mapping->mapping_ = reinterpret_cast<intptr_t>(object);
    void* view = ::MapViewOfFile(object, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) return fail(Error::kMap);
    mapping->view_ = view;
  }
  *error = Error::kNone;
  return mapping;
}

FileMapping::~FileMapping() {
  if (view_ != nullptr) ::UnmapViewOfFile(view_);
  if (mapping_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  if (file_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(file_));
}

}  // namespace zklib::os
