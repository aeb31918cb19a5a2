/*
 * Implements the dictionary-and-cache half of ResourceManager: the writers (LoadHashDictionary,
 * SetSuffixList, ReleaseDictionary) take mutex_ exclusively, and the look-ups and Classify take it
 * shared. Methods that read files take the dictionary value and the classification under short
 * locks, then call the check-value and cache helpers with the lock released.
 */
#include "fileserver/resource_manager.h"

#include <mutex>

#include "fileserver/file_write.h"

namespace fileserver {

bool ResourceManager::LoadHashDictionary(const std::string& path) {
  std::unique_lock lock(mutex_);
  return dictionary_.LoadFile(path);
}

int32_t ResourceManager::LookupCheckValue(std::string_view name) const {
  return FindCheckValue(name).value_or(0);
}

std::optional<int32_t> ResourceManager::FindCheckValue(std::string_view name) const {
  std::shared_lock lock(mutex_);
  return dictionary_.Find(name);
}

CheckKind ResourceManager::Classify(std::string_view path) const {
  std::shared_lock lock(mutex_);
  return ClassifyPath(path, suffix_list_);
}

int32_t ResourceManager::ComputeCheckValue(const std::string& path, const void* data, size_t size,
                                           bool scrambled) const {
  if (path.empty()) return 0;
  const CheckKind kind = Classify(path);
  // A non-null buffer with bytes is checked as given; a null pointer or a size of 0 falls through
  // to reading the file at path.
  if (data && size > 0) return CheckValueOfBuffer(kind, data, size);
  return ComputeFileCheckValue(path, kind, scrambled);
}

CacheResult ResourceManager::ReadCachedResource(std::string_view name, const std::string& path,
                                                std::vector<uint8_t>& bytes,
                                                size_t max_size) const {
  const std::optional<int32_t> expected = FindCheckValue(name);
  // The name is looked up before the cache file is opened, so a resource absent from the
  // dictionary costs no file read.
  if (!expected) return CacheResult::kNotInDictionary;
  return ReadCacheFile(path, Classify(path), *expected, /*scrambled=*/true, bytes, max_size);
}

void ResourceManager::SetSuffixList(std::string_view list) {
  std::unique_lock lock(mutex_);
  suffix_list_.emplace(list);
}

bool ResourceManager::WriteFile(const std::string& path, const void* data, size_t size) {
  return WriteFileAtomically(path, data, size);
}

void ResourceManager::ReleaseDictionary() {
  std::unique_lock lock(mutex_);
  dictionary_.Clear();
  suffix_list_.reset();
}

}  // namespace fileserver
