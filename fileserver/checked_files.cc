/*
 * Remembers, per path, the checks of cached files that passed, each tied to the file-system
 * identity it was checked with, so that a hit skips reading the file again. NotePassed records a
 * check only when the identity held while the file was read and its last change predates the
 * settle window. Find confirms the identity from a fresh stat and drops the entry otherwise.
 * Entries holding a descriptor are linked, most recently used first, through open_order_, which
 * Keep, CloseFile and CloseIdleFiles maintain together with each entry's in_open_order iterator.
 * Whole contents of small files are counted in content_bytes_.
 */
#include "fileserver/checked_files.h"

#include <time.h>

#include <algorithm>

#include "zklib/scramble.h"

namespace fileserver {
namespace {

// Seconds and nanoseconds folded into one count, e.g. 3 s and 5 ns give 3000000005; int64_t holds
// about 292 years of nanoseconds.
int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

tagFileIdentity tagFileIdentity::Of(const struct stat& info) {
  return {info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim),
          Nanoseconds(info.st_ctim)};
}

// Same clock as st_mtim and st_ctim (CLOCK_REALTIME), so started_ns can be compared with file
// times.
int64_t CheckedFiles::NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

const CheckedFiles::tagChecked* CheckedFiles::Find(const std::string& path, const struct stat& info,
                                                   int32_t expected, uint64_t now_ms) {
  const auto found = entries_.find(path);
  if (found == entries_.end()) return nullptr;
  tagEntry& entry = found->second;
  if (entry.expected != expected || !(entry.identity == tagFileIdentity::Of(info))) {
    // The file changed (or its dictionary value did): the check and the
    // descriptor are of another file now.
    Erase(found);
    return nullptr;
  }
  // Only entries with a descriptor are in open_order_; splicing keeps in_open_order valid and
  // moves the entry to the front, away from the back where CloseIdleFiles and Keep's eviction
  // start.
  if (entry.checked.file) {
    entry.last_used_ms = now_ms;
    open_order_.splice(open_order_.begin(), open_order_, entry.in_open_order);
  }
  return &entry.checked;
}

void CheckedFiles::KeepOpen(const std::string& path, std::shared_ptr<const SharedFile> file,
                            uint64_t now_ms) {
  const auto found = entries_.find(path);
  if (found != entries_.end()) Keep(found->second, std::move(file), now_ms);
}

void CheckedFiles::NotePassed(const std::string& path, const struct stat& before,
                              const struct stat& after, int64_t started_ns, int32_t expected,
                              std::string_view restored, std::shared_ptr<const SharedFile> file,
                              uint64_t now_ms) {
  const tagFileIdentity identity = tagFileIdentity::Of(before);
  const int64_t last_change = std::max(identity.modified_ns, identity.changed_ns);
  // With the default 2 s settle time, a check started at 10.0 s of a file last changed at 8.5 s is
  // not noted, since 8.5 > 10.0 - 2.0; a last change at 7.9 s would be.
  if (!(identity == tagFileIdentity::Of(after)) || last_change > started_ns - settle_ns_) {
    Forget(path);
    return;
  }
  auto found = entries_.find(path);
  if (found == entries_.end()) {
    // Beyond kMaxEntries everything is dropped at once; open_order_ is cleared with entries_ so
    // that it keeps no pointer to a removed entry.
    if (entries_.size() >= kMaxEntries) {
      open_order_.clear();
      entries_.clear();
      content_bytes_ = 0;
    }
    found = entries_.try_emplace(path).first;
  } else {
    // A reused entry first gives back its descriptor and its counted content, so open_order_ and
    // content_bytes_ stay consistent before it is refilled.
    CloseFile(found->second);
    DropContent(found->second);
  }
  tagEntry& entry = found->second;
  entry.identity = identity;
  entry.expected = expected;
  const auto size = static_cast<size_t>(identity.size);
  // Whole content is kept only when restored is exactly the file's size and fits what is left of
  // the budget; such an entry keeps no descriptor, so `file` is not kept.
  if (restored.size() == size && content_bytes_ + size <= kContentBudgetBytes) {
    // Answered from memory from now on: no descriptor needed.
    entry.checked.prefix.assign(restored);
    entry.checked.whole = true;
    content_bytes_ += size;
    return;
  }
  // Otherwise only the first zklib::kScrambledPrefix bytes are kept, and `whole` stays false.
  entry.checked.prefix.assign(
      restored.substr(0, std::min(restored.size(), zklib::kScrambledPrefix)));
  if (file) Keep(entry, std::move(file), now_ms);
}

void CheckedFiles::Forget(const std::string& path) {
  const auto found = entries_.find(path);
  if (found != entries_.end()) Erase(found);
}

void CheckedFiles::CloseIdleFiles(uint64_t now_ms) {
  while (!open_order_.empty()) {
    tagEntry& entry = *open_order_.back();
    // The back is the least recently used, so the first entry still inside kOpenFileIdleMs ends
    // the loop; CloseFile removes the back, which advances it.
    if (now_ms - entry.last_used_ms < kOpenFileIdleMs) return;
    CloseFile(entry);
  }
}

void CheckedFiles::Erase(Entries::iterator entry) {
  // The descriptor and the content count are released before the map node goes, since open_order_
  // points at the node.
  CloseFile(entry->second);
  DropContent(entry->second);
  entries_.erase(entry);
}

void CheckedFiles::DropContent(tagEntry& entry) {
  if (!entry.checked.whole) return;
  // Subtracts the same size NotePassed added, because prefix holds the whole content while whole
  // is set.
  content_bytes_ -= entry.checked.prefix.size();
  entry.checked.whole = false;
  entry.checked.prefix.clear();
}

void CheckedFiles::CloseFile(tagEntry& entry) {
  if (!entry.checked.file) return;
  entry.checked.file.reset();
  // in_open_order is valid only while file is set, which the check above ensures.
  open_order_.erase(entry.in_open_order);
}

void CheckedFiles::Keep(tagEntry& entry, std::shared_ptr<const SharedFile> file, uint64_t now_ms) {
  // Closing first keeps an entry in open_order_ at most once; when the list is full, the least
  // recently used entry loses its descriptor but keeps its check.
  CloseFile(entry);
  if (!file) return;
  if (open_order_.size() >= kMaxOpenFiles) CloseFile(*open_order_.back());
  entry.checked.file = std::move(file);
  entry.last_used_ms = now_ms;
  open_order_.push_front(&entry);
  entry.in_open_order = open_order_.begin();
}

}  // namespace fileserver
