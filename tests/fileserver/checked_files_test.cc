// What makes a checked cache file "the same file" again, and when a check
// may not be remembered at all.

#include "fileserver/checked_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fileserver {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNow = 1'700'000'000 * kSecond;

struct stat Status(int64_t modified_ns, int64_t changed_ns) {
  struct stat info {};
  info.st_dev = 2049;
  info.st_ino = 4242;
  info.st_size = 100000;
  info.st_mtim = {static_cast<time_t>(modified_ns / kSecond), modified_ns % kSecond};
  info.st_ctim = {static_cast<time_t>(changed_ns / kSecond), changed_ns % kSecond};
  return info;
}

TEST(CheckedFilesTest, AnyChangeOfIdentityOrExpectedValueNeedsANewCheck) {
  const struct stat checked = Status(kNow - 10 * kSecond, kNow - 5 * kSecond);
  CheckedFiles files;
  files.NotePassed("/c/a.swf", checked, checked, kNow, 77, "prefix");
  ASSERT_NE(files.Find("/c/a.swf", checked, 77), nullptr);
  EXPECT_EQ(*files.Find("/c/a.swf", checked, 77), "prefix");

  struct Case {
    const char* change;
    std::function<void(struct stat&)> apply;
  };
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
    EXPECT_EQ(files.Find("/c/a.swf", now, 77), nullptr) << c.change;
  }
  EXPECT_EQ(files.Find("/c/a.swf", checked, 78), nullptr) << "another dictionary value";
  EXPECT_EQ(files.Find("/c/b.swf", checked, 77), nullptr) << "another path";

  files.Forget("/c/a.swf");
  EXPECT_EQ(files.Find("/c/a.swf", checked, 77), nullptr);
}

TEST(CheckedFilesTest, ChecksOfUnsettledOrChangingFilesAreNotRemembered) {
  struct Case {
    const char* file;
    struct stat before;
    struct stat after;
    bool remembered;
  };
  const struct stat settled = Status(kNow - 3 * kSecond, kNow - 3 * kSecond);
  struct stat grew = settled;
  grew.st_size += 10;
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
    files.NotePassed("/c/a.swf", c.before, c.after, kNow, 5, "p");
    EXPECT_EQ(files.Find("/c/a.swf", c.before, 5) != nullptr, c.remembered) << c.file;
  }

  // A check that is not remembered also drops what an earlier one left.
  CheckedFiles files;
  files.NotePassed("/c/a.swf", settled, settled, kNow, 5, "p");
  files.NotePassed("/c/a.swf", settled, Status(kNow, kNow), kNow, 5, "p");
  EXPECT_EQ(files.Find("/c/a.swf", settled, 5), nullptr);
}

TEST(CheckedFilesTest, StaysBoundedByForgettingEverything) {
  const struct stat settled = Status(kNow - 3 * kSecond, kNow - 3 * kSecond);
  CheckedFiles files;
  for (size_t i = 0; i < CheckedFiles::kMaxEntries; ++i)
    files.NotePassed("/c/" + std::to_string(i), settled, settled, kNow, 1, "");
  EXPECT_EQ(files.Size(), CheckedFiles::kMaxEntries);
  files.NotePassed("/c/0", settled, settled, kNow, 2, "");  // known path: replaced in place
  EXPECT_EQ(files.Size(), CheckedFiles::kMaxEntries);
  files.NotePassed("/c/new", settled, settled, kNow, 1, "");
  EXPECT_EQ(files.Size(), 1u);
  EXPECT_NE(files.Find("/c/new", settled, 1), nullptr);
}

}  // namespace
}  // namespace fileserver
