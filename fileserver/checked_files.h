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
// The most recently used checked files are also kept open, so that a hit
// costs one stat of the path instead of open, fstat and close. A kept
// descriptor is only used after a stat of the path showed the identity it
// was checked with; a stat that shows another one drops the entry and its
// descriptor (a reader that still holds it sends the old, checked bytes).
// Descriptors unused for kOpenFileIdleMs are closed, so that the space of
// a deleted cache file is not held for long. Small files are kept as their
// whole restored content instead (up to kContentBudgetBytes in all), so a
// hit on one costs the stat alone.
//
// Thread: the file server's data thread.

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zklib/inet/socket/file_range.h"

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
  using SharedFile = zklib::inet::socket::SharedFile;

  // Older entries are forgotten all at once beyond this many.
  static constexpr size_t kMaxEntries = 16384;
  // Checked files kept open, the most recently used ones (well inside the
  // usual limit of 1024 descriptors per process).
  static constexpr size_t kMaxOpenFiles = 256;
  static constexpr uint64_t kOpenFileIdleMs = 60000;
  // Covers the coarsest file time in use (FAT's 2 s).
  static constexpr int64_t kDefaultSettleNs = 2'000'000'000;
  // Most memory held by whole contents of small checked files.
  static constexpr size_t kContentBudgetBytes = 4 << 20;

  // A remembered check.
  struct tagChecked {
    // The restored first bytes (at most the scrambled prefix), or, when
    // `whole`, the file's whole restored content.
    std::string prefix;
    bool whole = false;
    std::shared_ptr<const SharedFile> file;  // the checked file kept open, or null
  };

  // Whether `path` has a remembered check: only then is a stat of the path
  // worth making before it is opened.
  bool Contains(const std::string& path) const { return entries_.contains(path); }
  // The check of `path` against `expected` when it passed while the file
  // had the identity `info` gives; null otherwise (the file must be
  // checked), and an entry for `path` is dropped. `now_ms` (GetTick64)
  // counts as a use of its open file.
  const tagChecked* Find(const std::string& path, const struct stat& info, int32_t expected,
                         uint64_t now_ms);
  // Keeps `file`, open on the file that Find has just confirmed for
  // `path`, for the next hits; the least recently used one beyond
  // kMaxOpenFiles is closed.
  void KeepOpen(const std::string& path, std::shared_ptr<const SharedFile> file, uint64_t now_ms);

  // Notes a check of `path` against `expected` that passed: `before` and
  // `after` are the file's status before and after it was read,
  // `started_ns` the real-time clock when the check began, `restored` the
  // restored first bytes or, for a file worth keeping in memory, its whole
  // restored content (kept whole while kContentBudgetBytes lasts, else cut
  // to the scrambled prefix); `file` (may be null) is the checked file, kept
  // open as KeepOpen does unless its content is kept. Not noted when the
  // file changed meanwhile or had changed too recently to be told apart
  // from a later change.
  void NotePassed(const std::string& path, const struct stat& before, const struct stat& after,
                  int64_t started_ns, int32_t expected, std::string_view restored,
                  std::shared_ptr<const SharedFile> file, uint64_t now_ms);
  // A check failed or the file is gone.
  void Forget(const std::string& path);
  // Closes the files unused since kOpenFileIdleMs before `now_ms`.
  void CloseIdleFiles(uint64_t now_ms);

  // Before the data thread starts.
  void SetSettleTime(int64_t ns) { settle_ns_ = ns; }
  size_t Size() const { return entries_.size(); }
  size_t OpenFiles() const { return open_order_.size(); }
  // Bytes of whole contents held.
  size_t ContentBytes() const { return content_bytes_; }

  // Counts the reads of cached files for their check value. Thread: any.
  void CountCheck() { checks_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t ChecksMade() const { return checks_.load(std::memory_order_relaxed); }

  // The real-time clock in nanoseconds, as file times count.
  static int64_t NowNs();

 private:
  struct tagEntry;
  using Entries = std::unordered_map<std::string, tagEntry>;
  // Entries with an open file, most recently used first (entries of an
  // unordered map keep their address when it grows).
  using OpenOrder = std::list<tagEntry*>;

  struct tagEntry {
    tagFileIdentity identity;
    int32_t expected = 0;
    tagChecked checked;
    uint64_t last_used_ms = 0;
    OpenOrder::iterator in_open_order;  // valid while checked.file is set
  };

  void Erase(Entries::iterator entry);
  // Lets go of the entry's whole content.
  void DropContent(tagEntry& entry);
  // Lets go of the entry's open file.
  void CloseFile(tagEntry& entry);
  void Keep(tagEntry& entry, std::shared_ptr<const SharedFile> file, uint64_t now_ms);

  Entries entries_;
  OpenOrder open_order_;
  int64_t settle_ns_ = kDefaultSettleNs;
  size_t content_bytes_ = 0;
  std::atomic<uint64_t> checks_{0};
};

}  // namespace fileserver
