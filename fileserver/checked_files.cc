#include "fileserver/checked_files.h"

#include <time.h>

#include <algorithm>

namespace fileserver {
namespace {

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

tagFileIdentity tagFileIdentity::Of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim),
          Nanoseconds(info.st_ctim)};
}

int64_t CheckedFiles::NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

const std::string* CheckedFiles::Find(const std::string& path, const struct stat& info,
                                      int32_t expected) const {
  const auto found = entries_.find(path);
  if (found == entries_.end()) return nullptr;
  const tagEntry& entry = found->second;
  if (entry.expected != expected || !(entry.identity == tagFileIdentity::Of(info))) return nullptr;
  return &entry.prefix;
}

void CheckedFiles::NotePassed(const std::string& path, const struct stat& before,
                              const struct stat& after, int64_t started_ns, int32_t expected,
                              std::string_view prefix) {
  const tagFileIdentity identity = tagFileIdentity::Of(before);
  const int64_t last_change = std::max(identity.modified_ns, identity.changed_ns);
  if (!(identity == tagFileIdentity::Of(after)) || last_change > started_ns - settle_ns_) {
    entries_.erase(path);
    return;
  }
  if (entries_.size() >= kMaxEntries && !entries_.contains(path)) entries_.clear();
  entries_[path] = tagEntry{identity, expected, std::string(prefix)};
}

}  // namespace fileserver
