// What makes a checked cache file "the same file" again, and when a check
// may not be remembered at all.

#include "fileserver/checked_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zklib/scramble.h"

namespace fileserver {
namespace {

// Nanoseconds per second. The status times and the `now` argument of NotePassed are int64
// nanosecond counts, while the last argument of NotePassed, Find and KeepOpen is a use time in
// milliseconds.
constexpr int64_t kSecond = 1'000'000'000;
// A fixed current instant, so the settle checks never depend on the real clock.
constexpr int64_t kNow = 1'700'000'000 * kSecond;

// Builds a status with a fixed device, inode and size, and with the two times split from
// nanosecond counts into seconds and nanoseconds. Two calls with the same times therefore describe
// the same file, and each case below changes only what it means to change. For example,
// modified_ns = kNow - 10 * kSecond gives tv_nsec = 0.
struct stat Status(int64_t modified_ns, int64_t changed_ns) {
  // The empty braces zero every field, so fields not set below also compare equal between calls.
  struct stat info {};
  info.st_dev = 2049;
  info.st_ino = 4242;
  info.st_size = 100000;
  info.st_mtim = {static_cast<time_t>(modified_ns / kSecond), modified_ns % kSecond};
  info.st_ctim = {static_cast<time_t>(changed_ns / kSecond), changed_ns % kSecond};
  return info;
}

TEST(CheckedFilesTest, AnyChangeOfIdentityOrExpectedValueNeedsANewCheck) {
  // Both times lie 5 to 10 seconds before kNow. The next test shows that a change 2 seconds old is
  // already settled, so this note is remembered.
  const struct stat checked = Status(kNow - 10 * kSecond, kNow - 5 * kSecond);
  CheckedFiles files;
  // The two status arguments are the file before and after it was read. Passing the same one means
  // it did not change while read. 77 is the dictionary value the check was made against.
  files.NotePassed("/c/a.swf", checked, checked, kNow, 77, "prefix", nullptr, 0);
  ASSERT_NE(files.Find("/c/a.swf", checked, 77, 0), nullptr);
  EXPECT_EQ(files.Find("/c/a.swf", checked, 77, 0)->prefix, "prefix");

  struct Case {
    const char* change;
    std::function<void(struct stat&)> apply;
  };
  // Each case moves one field by the smallest unit, down to a nanosecond, so the comparison must
  // use full time precision. Setting times back still advances the change time, so st_ctim catches
  // what st_mtim alone would miss.
  const Case cases[] = {
      {"other device", [](struct stat& s) { ++s.st_dev; }},
      {"other inode (replaced by rename)", [](struct stat& s) { ++s.st_ino; }},
      {"other size", [](struct stat& s) { --s.st_size; }},
      {"modified a nanosecond later", [](struct stat& s) { ++s.st_mtim.tv_nsec; }},
      {"changed a nanosecond later (times set back)", [](struct stat& s) { ++s.st_ctim.tv_nsec; }},
      {"modification time set earlier", [](struct stat& s) { --s.st_mtim.tv_sec; }},
  };
  for (const Case& c : cases) {
    struct stat now = checked;
    c.apply(now);
    // The shared file is made from -1 rather than an opened file. The weak_ptr only shows whether
    // the set still holds it.
    auto open_file = std::make_shared<const CheckedFiles::SharedFile>(-1);
    const std::weak_ptr<const CheckedFiles::SharedFile> held = open_file;
    // Re-noting the same path replaces its entry in place, so every case starts from a fresh entry
    // that holds this open file.
    files.NotePassed("/c/a.swf", checked, checked, kNow, 77, "prefix", std::move(open_file), 0);
    // A mismatching Find does more than miss. The three checks that follow show it removes the
    // entry and releases its file.
    EXPECT_EQ(files.Find("/c/a.swf", now, 77, 0), nullptr) << c.change;
    // The entry is dropped with its open file: it is of another file now.
    EXPECT_TRUE(held.expired()) << c.change;
    // Even the original status misses now, because the entry is gone rather than skipped.
    EXPECT_EQ(files.Find("/c/a.swf", checked, 77, 0), nullptr) << c.change;
    EXPECT_EQ(files.OpenFiles(), 0u) << c.change;
  }
  files.NotePassed("/c/a.swf", checked, checked, kNow, 77, "prefix", nullptr, 0);
  // The entry is noted again before each of these two checks, so each starts from a fresh entry.
  EXPECT_EQ(files.Find("/c/a.swf", checked, 78, 0), nullptr) << "another dictionary value";
  files.NotePassed("/c/a.swf", checked, checked, kNow, 77, "prefix", nullptr, 0);
  EXPECT_EQ(files.Find("/c/b.swf", checked, 77, 0), nullptr) << "another path";

  // Forget removes the entry by path alone, with no status comparison.
  files.Forget("/c/a.swf");
  EXPECT_EQ(files.Find("/c/a.swf", checked, 77, 0), nullptr);
}

TEST(CheckedFilesTest, ChecksOfUnsettledOrChangingFilesAreNotRemembered) {
  struct Case {
    const char* file;
    struct stat before;
    struct stat after;
    bool remembered;
  };
  // Both times are 3 seconds old, which is past the 2 seconds that the second case shows is still
  // enough.
  const struct stat settled = Status(kNow - 3 * kSecond, kNow - 3 * kSecond);
  struct stat grew = settled;
  grew.st_size += 10;
  // A note is expected to be remembered only when the change time is at least the settle time
  // before now (the boundary counts as settled), the modification time is not after now, and the
  // status after the read equals the one before.
  const Case cases[] = {
      {"settled", settled, settled, true},
      {"changed exactly the settle time ago", Status(kNow - 3 * kSecond, kNow - 2 * kSecond),
       Status(kNow - 3 * kSecond, kNow - 2 * kSecond), true},
      // Within the settle time a later write may carry the same times.
      {"changed just now", Status(kNow - 3 * kSecond, kNow - kSecond),
       Status(kNow - 3 * kSecond, kNow - kSecond), false},
      {"modification time in the future", Status(kNow + kSecond, kNow - 3 * kSecond),
       Status(kNow + kSecond, kNow - 3 * kSecond), false},
      {"written while it was read", settled, Status(kNow, kNow), false},
      {"grew while it was read", settled, grew, false},
  };
  for (const Case& c : cases) {
    CheckedFiles files;
    // A new set for each case, so a miss cannot come from an earlier case's entry. Find is given
    // the status before the read, which for the last two cases is the settled one.
    files.NotePassed("/c/a.swf", c.before, c.after, kNow, 5, "p", nullptr, 0);
    EXPECT_EQ(files.Find("/c/a.swf", c.before, 5, 0) != nullptr, c.remembered) << c.file;
  }

  // A check that is not remembered also drops what an earlier one left.
  CheckedFiles files;
  files.NotePassed("/c/a.swf", settled, settled, kNow, 5, "p", nullptr, 0);
  // This check saw a write during the read. It is not remembered, and it also removes the entry
  // the first note left, even though Find gets the unchanged status.
  files.NotePassed("/c/a.swf", settled, Status(kNow, kNow), kNow, 5, "p", nullptr, 0);
  EXPECT_EQ(files.Find("/c/a.swf", settled, 5, 0), nullptr);
}

TEST(CheckedFilesTest, StaysBoundedByForgettingEverything) {
  const struct stat settled = Status(kNow - 3 * kSecond, kNow - 3 * kSecond);
  CheckedFiles files;
  // Fills the set to exactly kMaxEntries distinct paths.
  for (size_t i = 0; i < CheckedFiles::kMaxEntries; ++i)
    files.NotePassed("/c/" + std::to_string(i), settled, settled, kNow, 1, "", nullptr, 0);
  EXPECT_EQ(files.Size(), CheckedFiles::kMaxEntries);
  // A path that is already known does not count as a new entry, so a full set does not clear.
  files.NotePassed("/c/0", settled, settled, kNow, 2, "", nullptr,
                   0);  // known path: replaced in place
  EXPECT_EQ(files.Size(), CheckedFiles::kMaxEntries);
  // One new path beyond the limit empties the set, and only this new entry is kept.
  files.NotePassed("/c/new", settled, settled, kNow, 1, "", nullptr, 0);
  EXPECT_EQ(files.Size(), 1u);
  EXPECT_NE(files.Find("/c/new", settled, 1, 0), nullptr);
}

TEST(CheckedFilesTest, KeepsSmallContentsWholeWithinItsBudget) {
  using SharedFile = CheckedFiles::SharedFile;
  constexpr size_t kSize = 16000;
  struct stat settled = Status(kNow - 3 * kSecond, kNow - 3 * kSecond);
  settled.st_size = kSize;
  const std::string content(kSize, 'c');
  const auto path = [](size_t i) { return "/c/" + std::to_string(i); };
  CheckedFiles files;
  // How many 16000-byte contents fit the budget, rounded down. The loop runs fit + 1 times, so
  // exactly the last note, path(fit), overflows. If the budget were 1,000,000 bytes, fit would be
  // 62 and entries 0 to 61 would be held whole.
  const size_t fit = CheckedFiles::kContentBudgetBytes / kSize;
  for (size_t i = 0; i <= fit; ++i) {
    files.NotePassed(path(i), settled, settled, kNow, 1, content,
                     std::make_shared<const SharedFile>(-1), 0);
  }
  // Those within the budget are held whole, without a descriptor; the one
  // beyond it keeps its first bytes and its descriptor.
  const CheckedFiles::tagChecked* first = files.Find(path(0), settled, 1, 0);
  ASSERT_NE(first, nullptr);
  // Within the budget the whole content is kept and the open file passed in is let go, so later
  // reads need no descriptor.
  EXPECT_TRUE(first->whole);
  EXPECT_EQ(first->prefix, content);
  EXPECT_EQ(first->file, nullptr);
  // Only whole contents count toward ContentBytes. The entry beyond the budget adds nothing,
  // though it keeps a prefix.
  EXPECT_EQ(files.ContentBytes(), fit * kSize);
  const CheckedFiles::tagChecked* beyond = files.Find(path(fit), settled, 1, 0);
  ASSERT_NE(beyond, nullptr);
  EXPECT_FALSE(beyond->whole);
  // Beyond the budget exactly zklib::kScrambledPrefix bytes are kept, since the 16000-byte content
  // is longer than that.
  EXPECT_EQ(beyond->prefix.size(), zklib::kScrambledPrefix);
  EXPECT_NE(beyond->file, nullptr);

  // A change or a forgotten file gives its share back.
  struct stat changed = settled;
  // A new inode makes path(0) another file. Its Find misses and drops the entry, which gives back
  // its kSize.
  changed.st_ino += 1;
  EXPECT_EQ(files.Find(path(0), changed, 1, 0), nullptr);
  files.Forget(path(1));
  // Two shares are returned, path(0) by the mismatch and path(1) by Forget: fit * kSize becomes
  // (fit - 2) * kSize.
  EXPECT_EQ(files.ContentBytes(), (fit - 2) * kSize);
  // There is room again, so noting path(fit) anew stores it whole. Its earlier prefix-only entry
  // counted nothing, so the total rises by one kSize.
  files.NotePassed(path(fit), settled, settled, kNow, 1, content, nullptr, 0);
  EXPECT_TRUE(files.Find(path(fit), settled, 1, 0)->whole);
  EXPECT_EQ(files.ContentBytes(), (fit - 1) * kSize);
}

TEST(CheckedFilesTest, KeepsTheMostRecentlyUsedFilesOpenUntilIdle) {
  using SharedFile = CheckedFiles::SharedFile;
  const struct stat settled = Status(kNow - 3 * kSecond, kNow - 3 * kSecond);
  CheckedFiles files;
  std::vector<std::weak_ptr<const SharedFile>> held;
  const auto path = [](size_t i) { return "/c/" + std::to_string(i); };
  // Use times are 1000 + i milliseconds, so a smaller i means an older use. Exactly kMaxOpenFiles
  // files are held open.
  for (size_t i = 0; i < CheckedFiles::kMaxOpenFiles; ++i) {
    auto file = std::make_shared<const SharedFile>(-1);
    held.push_back(file);
    files.NotePassed(path(i), settled, settled, kNow, 1, "", std::move(file), 1000 + i);
  }
  EXPECT_EQ(files.OpenFiles(), CheckedFiles::kMaxOpenFiles);
  // A hit makes the oldest the most recently used, so the next one goes.
  ASSERT_NE(files.Find(path(0), settled, 1, 5000), nullptr);
  EXPECT_FALSE(files.Find(path(0), settled, 1, 5000)->file == nullptr);
  auto extra = std::make_shared<const SharedFile>(-1);
  const std::weak_ptr<const SharedFile> extra_held = extra;
  // One more open file beyond the cap closes the least recently used one, path(1), and the count
  // stays at the cap.
  files.NotePassed("/c/extra", settled, settled, kNow, 1, "", std::move(extra), 5001);
  EXPECT_EQ(files.OpenFiles(), CheckedFiles::kMaxOpenFiles);
  EXPECT_FALSE(held[0].expired());
  EXPECT_TRUE(held[1].expired());
  // Its check stays known: the next hit opens the file again.
  ASSERT_NE(files.Find(path(1), settled, 1, 5002), nullptr);
  // The entry is still found, but without a file. The caller must open the file and hand it back
  // through KeepOpen.
  EXPECT_EQ(files.Find(path(1), settled, 1, 5002)->file, nullptr);
  auto reopened = std::make_shared<const SharedFile>(-1);
  // KeepOpen attaches the newly opened file to the known entry and records 5002 as its use.
  files.KeepOpen(path(1), reopened, 5002);
  EXPECT_EQ(files.Find(path(1), settled, 1, 5003)->file, reopened);

  // Unused for the idle time: closed; used since: kept.
  files.CloseIdleFiles(1000 + 100 + CheckedFiles::kOpenFileIdleMs);
  EXPECT_TRUE(held[2].expired());
  EXPECT_TRUE(held[100].expired());
  EXPECT_FALSE(held[101].expired());
  EXPECT_FALSE(held[0].expired());
  EXPECT_FALSE(extra_held.expired());
  // Past the last use at 5003 every file is closed, yet all kMaxOpenFiles + 1 entries (the extra
  // included) are still known.
  files.CloseIdleFiles(5003 + CheckedFiles::kOpenFileIdleMs);
  EXPECT_EQ(files.OpenFiles(), 0u);
  EXPECT_EQ(files.Size(), CheckedFiles::kMaxOpenFiles + 1);

  // A file that is gone is forgotten with its descriptor.
  auto gone = std::make_shared<const SharedFile>(-1);
  const std::weak_ptr<const SharedFile> gone_held = gone;
  // path(3) had lost its file to the idle close. KeepOpen gives it a new one, and Forget must
  // release that file with the entry.
  files.KeepOpen(path(3), std::move(gone), 6000);
  files.Forget(path(3));
  EXPECT_TRUE(gone_held.expired());
}

}  // namespace
}  // namespace fileserver
