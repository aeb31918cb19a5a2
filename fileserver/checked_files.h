#pragma once
// CheckedFiles: cache files whose check value has passed, remembered by
// what identifies their content on the file system, so that a later
// request for the same file is answered without reading it again.
//
// "The same file" means the same device and inode, size, and modification
// and change times (to the nanosecond the file system keeps):
//  - the cache writer replaces a file by renaming a new one over it, which
//    is a new inode (and a reader that has the old one open keeps reading
//    the old content);
//  - writing in place changes the modification and change times; setting
//    the modification time back (touch -d) still changes the change time,
//    which no program can set;
//  - a file deleted and created again may reuse the inode, but not its
//    times.
// File times come from a coarse clock (a kernel tick; 2 s on FAT), so a
// file written again within the tick of an earlier write may keep its
// times. A check is therefore remembered only for a file whose last change
// lies at least the settle time before the check began, and that kept its
// identity while it was read: any later change then carries later times.
// What this cannot see is damage that bypasses the file system (a failing
// disk); like any server that trusts its files, it serves what is stored.
//
// Thread: the file server's data thread.

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fileserver {

// What identifies a file's content without reading it.
struct tagFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  static tagFileIdentity Of(const struct stat& info);
  bool operator==(const tagFileIdentity&) const = default;
};

class CheckedFiles {
 public:
  // Older entries are forgotten all at once beyond this many.
  static constexpr size_t kMaxEntries = 16384;
  // Covers the coarsest file time in use (FAT's 2 s).
  static constexpr int64_t kDefaultSettleNs = 2'000'000'000;

  // The restored first bytes of the file at `path` (at most the scrambled
  // prefix) when its check against `expected` passed while it had the
  // identity `info` gives; null otherwise (the file must be checked).
  const std::string* Find(const std::string& path, const struct stat& info, int32_t expected) const;

  // Notes a check of `path` against `expected` that passed: `before` and
  // `after` are the file's status before and after it was read,
  // `started_ns` the real-time clock when the check began, `prefix` the
  // restored first bytes. Not noted when the file changed meanwhile or had
  // changed too recently to be told apart from a later change.
  void NotePassed(const std::string& path, const struct stat& before, const struct stat& after,
                  int64_t started_ns, int32_t expected, std::string_view prefix);
  // A check failed or the file is gone.
  void Forget(const std::string& path) { entries_.erase(path); }

  // Before the data thread starts.
  void SetSettleTime(int64_t ns) { settle_ns_ = ns; }
  size_t Size() const { return entries_.size(); }

  // Counts the reads of cached files for their check value. Thread: any.
  void CountCheck() { checks_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t ChecksMade() const { return checks_.load(std::memory_order_relaxed); }

  // The real-time clock in nanoseconds, as file times count.
  static int64_t NowNs();

 private:
  struct tagEntry {
    tagFileIdentity identity;
    int32_t expected = 0;
    std::string prefix;
  };

  std::unordered_map<std::string, tagEntry> entries_;
  int64_t settle_ns_ = kDefaultSettleNs;
  std::atomic<uint64_t> checks_{0};
};

}  // namespace fileserver
