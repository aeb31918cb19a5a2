// The memory stream's read rules and the reading of a persisted movie.

#include "flash/flash_memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_player.h"
#include "flash/persisted_movie.h"

namespace flash {
namespace {

using flash_test::Bytes;
using flash_test::MovieBytes;

constexpr uint32_t kUntouched = 0xDEADBEEF;

// Assembles a little-endian 32-bit value from four bytes; the last byte is cast to uint32_t before
// its 24-bit shift so that a top byte of 0x80 or more lands in bit 31 of an unsigned value instead
// of shifting a signed int.
uint32_t LoadLE(const uint8_t* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The parameter is the movie size in bytes; the chosen sizes sit below, on and above multiples of
// the 4096-byte read size.
class StreamReadPattern : public ::testing::TestWithParam<size_t> {};

// 4, 4, then 4096-byte reads: "fUfU", the length, then the movie; the read
// that reaches the end is short but successful, the next one is S_FALSE.
TEST_P(StreamReadPattern, HeaderThenMovieInChunks) {
  const Bytes movie = MovieBytes(GetParam());
  FlashMemoryStream stream(movie.data(), static_cast<uint32_t>(movie.size()));

  uint8_t header[4];
  uint32_t got = kUntouched;
  ASSERT_EQ(stream.Read(header, 4, &got), kSOk);
  EXPECT_EQ(std::memcmp(header, "fUfU", 4), 0);
  // The two header reads succeed without writing a count, so got still holds the sentinel.
  EXPECT_EQ(got, kUntouched);
  ASSERT_EQ(stream.Read(header, 4, &got), kSOk);
  // The second header field is the movie length, so a 4095-byte movie gives 4095 here.
  EXPECT_EQ(LoadLE(header), movie.size());
  EXPECT_EQ(got, kUntouched);

  Bytes seen;
  std::vector<uint32_t> counts;
  // Reads until S_FALSE; each successful read must deliver at least one byte and no more than
  // asked, and the running total may never pass the movie size.
  for (;;) {
    uint8_t chunk[4096];
    got = kUntouched;
    const HResult status = stream.Read(chunk, sizeof chunk, &got);
    if (status == kSFalse) {
      EXPECT_EQ(got, kUntouched) << "S_FALSE writes no count";
      break;
    }
    ASSERT_EQ(status, kSOk);
    ASSERT_GT(got, 0u);
    ASSERT_LE(got, sizeof chunk);
    counts.push_back(got);
    seen.insert(seen.end(), chunk, chunk + got);
    ASSERT_LE(seen.size(), movie.size());
  }
  EXPECT_EQ(seen, movie);
  // Expected number of reads: for 10000 bytes that is 10000 / 4096 = 2 full reads plus a short one
  // of 10000 % 4096 = 1808 bytes; for exactly 4096 bytes it is one full read and no short one.
  const size_t full = movie.size() / 4096;
  ASSERT_EQ(counts.size(), full + (movie.size() % 4096 ? 1 : 0));
  if (movie.size() % 4096) {
    EXPECT_EQ(counts.back(), movie.size() % 4096);
  }
  // The position counts the 8 header bytes too, so a 4097-byte movie ends at 4105.
  EXPECT_EQ(stream.position(), movie.size() + 8);
  // Still at the end.
  uint8_t more[16];
  EXPECT_EQ(stream.Read(more, sizeof more, &got), kSFalse);
}

// Sizes 4096 and 3 * 4096 end on a full read, so for them the end shows only through the S_FALSE
// of the following read.
INSTANTIATE_TEST_SUITE_P(Sizes, StreamReadPattern,
                         ::testing::Values(1, 4, 4095, 4096, 4097, 3 * 4096, 10000));

// A zero-byte request returns S_FALSE, writes no count and does not move, both right after the
// header and in the middle of the movie.
TEST(FlashMemoryStream, ZeroByteReadAfterHeaderIsSFalse) {
  const Bytes movie = MovieBytes(100);
  FlashMemoryStream stream(movie.data(), static_cast<uint32_t>(movie.size()));
  uint8_t buffer[100];
  ASSERT_EQ(stream.Read(buffer, 4, nullptr), kSOk);
  ASSERT_EQ(stream.Read(buffer, 4, nullptr), kSOk);
  uint32_t got = kUntouched;
  EXPECT_EQ(stream.Read(buffer, 0, &got), kSFalse);
  EXPECT_EQ(got, kUntouched);
  // Also in the middle of the movie; the position does not move.
  ASSERT_EQ(stream.Read(buffer, 10, &got), kSOk);
  EXPECT_EQ(stream.Read(buffer, 0, &got), kSFalse);
  // 8 header bytes plus the 10 movie bytes read so far.
  EXPECT_EQ(stream.position(), 18u);
  // A count far beyond the end is cut to what is left (no wrap-around).
  ASSERT_EQ(stream.Read(buffer, UINT32_MAX, &got), kSOk);
  EXPECT_EQ(got, 90u);
  EXPECT_EQ(Bytes(buffer, buffer + 90), Bytes(movie.begin() + 10, movie.end()));
}

// Any read that breaks the 4, 4, movie order fails with E_UNEXPECTED and leaves the count, the
// buffer and the position as they were.
TEST(FlashMemoryStream, ReadsOutsideThePatternReadNothing) {
  const Bytes movie = MovieBytes(64);
  struct Case {
    const char* what;
    std::vector<uint32_t> before;  // successful reads first
    uint32_t count;
  };
  // Each case lists the successful reads done first, then the offending count; {4} then 2 is a
  // correct signature read followed by a length read of the wrong size.
  const Case cases[] = {
      {"first read of 8", {}, 8},   {"first read of 100", {}, 100}, {"first read of 0", {}, 0},
      {"second read of 2", {4}, 2}, {"second read of 64", {4}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashMemoryStream stream(movie.data(), static_cast<uint32_t>(movie.size()));
    uint8_t buffer[128];
    for (uint32_t n : c.before) ASSERT_EQ(stream.Read(buffer, n, nullptr), kSOk);
    // Filling with 0xAB shows any byte the refused read might write into buffer[0].
    std::memset(buffer, 0xAB, sizeof buffer);
    uint32_t got = kUntouched;
    EXPECT_EQ(stream.Read(buffer, c.count, &got), kEUnexpected);
    EXPECT_EQ(got, kUntouched);
    EXPECT_EQ(buffer[0], 0xAB);
    // The position is 4 after the signature read and 0 otherwise, so the refused read moved
    // nothing.
    EXPECT_EQ(stream.position(), c.before.empty() ? 0u : 4u);
  }
}

// Every method but Read returns E_NOTIMPL, writes none of its out-parameters and keeps the
// position at 0, so the first header read afterwards still yields the signature.
TEST(FlashMemoryStream, EverythingButReadIsNotImplementedAndChangesNothing) {
  const Bytes movie = MovieBytes(16);
  FlashMemoryStream stream(movie.data(), static_cast<uint32_t>(movie.size()));
  void* object = &stream;
  EXPECT_EQ(stream.QueryInterface(InterfaceId{}, &object), kENotImpl);
  EXPECT_EQ(object, &stream);
  // AddRef and Release return the E_NOTIMPL code converted to uint32_t, not a reference count.
  EXPECT_EQ(stream.AddRef(), static_cast<uint32_t>(kENotImpl));
  EXPECT_EQ(stream.Release(), static_cast<uint32_t>(kENotImpl));
  uint32_t written = kUntouched;
  EXPECT_EQ(stream.Write("x", 1, &written), kENotImpl);
  EXPECT_EQ(written, kUntouched);
  uint64_t position = 77;
  EXPECT_EQ(stream.Seek(0, 0, &position), kENotImpl);
  EXPECT_EQ(position, 77u);
  EXPECT_EQ(stream.SetSize(1), kENotImpl);
  EXPECT_EQ(stream.CopyTo(nullptr, 1, nullptr, nullptr), kENotImpl);
  EXPECT_EQ(stream.Commit(0), kENotImpl);
  EXPECT_EQ(stream.Revert(), kENotImpl);
  EXPECT_EQ(stream.LockRegion(0, 1, 0), kENotImpl);
  EXPECT_EQ(stream.UnlockRegion(0, 1, 0), kENotImpl);
  StreamStat stat;
  stat.size = 5;
  EXPECT_EQ(stream.Stat(&stat, 0), kENotImpl);
  EXPECT_EQ(stat.size, 5u);
  IStream* clone = nullptr;
  EXPECT_EQ(stream.Clone(&clone), kENotImpl);
  EXPECT_EQ(clone, nullptr);
  // None of them moved the stream.
  EXPECT_EQ(stream.position(), 0u);
  uint8_t header[4];
  EXPECT_EQ(stream.Read(header, 4, nullptr), kSOk);
  EXPECT_EQ(std::memcmp(header, "fUfU", 4), 0);
}

// A stream over raw bytes that reads like an ordinary stream (any size,
// count reported, S_FALSE at the end), recording the sizes asked for.
class BytesStream final : public IStream {
 public:
  explicit BytesStream(Bytes bytes) : bytes_(std::move(bytes)) {}
  // The count is recorded before the failure check, so a failing read still shows up in counts.
  HResult Read(void* destination, uint32_t count, uint32_t* bytes_read) override {
    counts.push_back(count);
    // With fail_at 3, the third call fails; in a persisted movie that is the first movie chunk
    // after the two 4-byte header reads.
    if (fail_at && counts.size() == fail_at) return kEFail;
    // n is the smaller of the count and the bytes left; at the end it is 0 and the read returns
    // S_FALSE without writing a count.
    const size_t n = std::min<size_t>(count, bytes_.size() - at_);
    if (n == 0) return kSFalse;
    std::memcpy(destination, bytes_.data() + at_, n);
    at_ += n;
    if (bytes_read) *bytes_read = static_cast<uint32_t>(n);
    return kSOk;
  }
  HResult QueryInterface(const InterfaceId&, void**) override { return kENotImpl; }
  // Reference counting is not modelled: both always return 1.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  HResult Write(const void*, uint32_t, uint32_t*) override { return kENotImpl; }
  HResult Seek(int64_t, uint32_t, uint64_t*) override { return kENotImpl; }
  HResult SetSize(uint64_t) override { return kENotImpl; }
  HResult CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return kENotImpl; }
  HResult Commit(uint32_t) override { return kENotImpl; }
  HResult Revert() override { return kENotImpl; }
  HResult LockRegion(uint64_t, uint64_t, uint32_t) override { return kENotImpl; }
  HResult UnlockRegion(uint64_t, uint64_t, uint32_t) override { return kENotImpl; }
  HResult Stat(StreamStat*, uint32_t) override { return kENotImpl; }
  HResult Clone(IStream**) override { return kENotImpl; }

  std::vector<uint32_t> counts;
  size_t fail_at = 0;  // 1-based read that fails; 0: none

 private:
  Bytes bytes_;
  size_t at_ = 0;
};

// Builds a persisted movie as a 4-byte little-endian signature, a 4-byte little-endian length,
// then the movie; signature and length are free parameters so the tests can make them disagree
// with the data.
Bytes Persisted(uint32_t signature, uint32_t length, const Bytes& movie) {
  Bytes b(8);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>(signature >> (8 * i));
    b[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  b.insert(b.end(), movie.begin(), movie.end());
  return b;
}

// ReadPersistedMovie over a FlashMemoryStream returns the original movie for sizes just under, at,
// over and several times one chunk.
TEST(PersistedMovie, ReadsTheMemoryStreamWhole) {
  for (size_t size : {1ul, 100ul, kPersistedMovieChunk - 1ul, size_t{kPersistedMovieChunk},
                      kPersistedMovieChunk + 1ul, 3ul * kPersistedMovieChunk + 17}) {
    SCOPED_TRACE(size);
    const Bytes movie = MovieBytes(size);
    FlashMemoryStream stream(movie.data(), static_cast<uint32_t>(movie.size()));
    Bytes read;
    ASSERT_EQ(ReadPersistedMovie(&stream, &read), kSOk);
    EXPECT_EQ(read, movie);
  }
}

// With two chunks plus 5 bytes, the third chunk read returns only 5 bytes; that short read ends
// the reading, so no fourth read is requested.
TEST(PersistedMovie, ReadsHeaderFieldsOneByOneThenChunks) {
  const Bytes movie = MovieBytes(2 * kPersistedMovieChunk + 5);
  BytesStream stream(
      Persisted(kPersistedMovieSignature, static_cast<uint32_t>(movie.size()), movie));
  Bytes read;
  ASSERT_EQ(ReadPersistedMovie(&stream, &read), kSOk);
  EXPECT_EQ(read, movie);
  // The short third chunk ends it.
  EXPECT_EQ(stream.counts, (std::vector<uint32_t>{4, 4, kPersistedMovieChunk, kPersistedMovieChunk,
                                                  kPersistedMovieChunk}));
}

// Every malformed or failing input returns E_FAIL and leaves the output empty, though it held {1,
// 2, 3} before the call.
TEST(PersistedMovie, RefusesWhatIsNotAPersistedMovie) {
  const Bytes movie = MovieBytes(300);
  const uint32_t n = static_cast<uint32_t>(movie.size());
  struct Case {
    const char* what;
    Bytes bytes;
    size_t fail_at;
  };
  // The length may neither exceed nor fall short of the data, and a zero length is refused;
  // "failing header read" fails on the length field, "failing movie read" on the first movie
  // chunk.
  const Case cases[] = {
      {"another signature", Persisted(0x66556655, n, movie), 0},
      {"a movie file as stored", movie, 0},
      {"length beyond the data", Persisted(kPersistedMovieSignature, n + 1, movie), 0},
      {"data beyond the length", Persisted(kPersistedMovieSignature, n - 1, movie), 0},
      {"empty movie", Persisted(kPersistedMovieSignature, 0, {}), 0},
      {"signature cut short", Bytes{'f', 'U'}, 0},
      {"signature only", Bytes{'f', 'U', 'f', 'U'}, 0},
      {"length cut short", Bytes{'f', 'U', 'f', 'U', 1, 0}, 0},
      {"nothing at all", Bytes{}, 0},
      {"failing movie read", Persisted(kPersistedMovieSignature, n, movie), 3},
      {"failing header read", Persisted(kPersistedMovieSignature, n, movie), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BytesStream stream(c.bytes);
    stream.fail_at = c.fail_at;
    Bytes read{1, 2, 3};
    EXPECT_EQ(ReadPersistedMovie(&stream, &read), kEFail);
    EXPECT_TRUE(read.empty());
  }
  Bytes read;
  // A null stream gets E_POINTER instead of E_FAIL.
  EXPECT_EQ(ReadPersistedMovie(nullptr, &read), kEPointer);
}

}  // namespace
}  // namespace flash
