// Loading the game movie from a file and the launcher movie from the
// configuration package into a control with a fake player.

#include "flash/movie_loading.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "config/zip_writer.h"
#include "fake_player.h"
#include "flash/shockwave_flash.h"
#include "tests/support/temp_dir.h"

namespace flash {
namespace {

using flash_test::Bytes;
using flash_test::FakePlayer;
using flash_test::FakePlayerFactory;
using flash_test::MovieBytes;
using flash_test::OwnerDialog;
using platform::CRect;

// Fixture: a temporary directory for movie files and a created, hidden 640x480 control with id 170
// in an owner dialog, whose player comes from the fake factory.
class MovieLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sandbox_.path().empty());
    dir_ = sandbox_.path();
    ASSERT_TRUE(owner_.Create());
    ASSERT_TRUE(control_.Create("", CRect::FromXYWH(0, 0, 640, 480), &owner_, 170));
    // Creating the control asked the factory for a player; this keeps the newest one for
    // inspection.
    player_ = factory_.last;
    // Starting hidden lets the tests see that a successful load shows the control.
    control_.ShowWindow(platform::kSwHide);
  }

  // Writes bytes to a file in the sandbox and returns its path; a failed write fails the test.
  std::string WriteFile(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good());
    return path;
  }

  test_support::TempDir sandbox_{"flashtest-"};
  std::filesystem::path dir_;  // sandbox_
  // Members are destroyed in reverse order, so the control and its player go before the factory
  // puts the previous factory back and before the session ends.
  platform::headless::Session session_;
  FakePlayerFactory factory_;
  OwnerDialog owner_;
  CShockwaveFlash control_;
  FakePlayer* player_ = nullptr;
};

// Loading hands the player an empty movie first and then the file's bytes, starts playback and
// shows both the control and the player.
TEST_F(MovieLoadingTest, GameMovieFromAFile) {
  const Bytes movie = MovieBytes(150000);
  ASSERT_TRUE(LoadGameMovie(&control_, WriteFile("game.swf", movie)));
  ASSERT_EQ(player_->movies.size(), 2u);
  EXPECT_TRUE(player_->movies[0].empty());
  EXPECT_EQ(player_->movies[1], movie);
  EXPECT_TRUE(player_->playing);
  EXPECT_TRUE(control_.IsWindowVisible());
  EXPECT_TRUE(player_->visible);
  // Nothing was written next to the movie.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            1);
}

// Each failure returns false, gives the player no movie, leaves it stopped and the control hidden;
// none of them shows a message box.
TEST_F(MovieLoadingTest, GameMovieFailuresLeaveTheControlEmpty) {
  const std::string good = WriteFile("good.swf", MovieBytes(10));
  struct Case {
    const char* what;
    std::string path;
    bool created;
  };
  const Case cases[] = {
      {"missing file", (dir_ / "missing.swf").string(), true},
      {"empty file", WriteFile("empty.swf", {}), true},
      {"a directory", dir_.string(), true},
      {"control not created", good, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A control never created has no player; the last case loads into it.
    CShockwaveFlash uncreated;
    EXPECT_FALSE(LoadGameMovie(c.created ? &control_ : &uncreated, c.path));
    EXPECT_TRUE(player_->movies.empty());
    EXPECT_FALSE(player_->playing);
    EXPECT_FALSE(control_.IsWindowVisible());
  }
  EXPECT_FALSE(LoadGameMovie(nullptr, good));
  EXPECT_TRUE(session_.boxes().empty());
}

// Builds a zip in memory holding the launcher movie and a text entry, then opens it as the
// launcher configuration.
class PackageMovieTest : public MovieLoadingTest {
 protected:
  void SetUp() override {
    MovieLoadingTest::SetUp();
    config::ZipWriter writer;
    const Bytes movie = MovieBytes(70000);
    movie_ = movie;
    ASSERT_TRUE(writer.Add("config/launcher.swf", movie));
    ASSERT_TRUE(writer.Add("config/cg.txt", std::string_view("[a]\n")));
    auto zip = writer.Finish();
    ASSERT_TRUE(zip.has_value());
    zip_ = std::move(*zip);
    ASSERT_TRUE(config_.OpenArchive(zip_.data(), zip_.size()));
  }

  Bytes movie_;
  Bytes zip_;
  LauncherConfig config_;
};

// Same empty-then-movie order as with a file; OpenMovieEntry also returns the entry bytes and a
// stream that starts with the persisted-movie signature.
TEST_F(PackageMovieTest, LauncherMovieFromThePackage) {
  ASSERT_TRUE(LoadMovieFromPackage(config_, &control_, "config/launcher.swf"));
  ASSERT_EQ(player_->movies.size(), 2u);
  EXPECT_TRUE(player_->movies[0].empty());
  EXPECT_EQ(player_->movies[1], movie_);
  EXPECT_TRUE(player_->playing);
  EXPECT_TRUE(control_.IsWindowVisible());
  EXPECT_TRUE(session_.boxes().empty());

  Bytes buffer;
  std::unique_ptr<FlashMemoryStream> stream;
  ASSERT_TRUE(OpenMovieEntry(config_, "config/launcher.swf", buffer, stream));
  EXPECT_EQ(buffer, movie_);
  uint8_t header[4];
  EXPECT_EQ(stream->Read(header, 4, nullptr), kSOk);
  EXPECT_EQ(std::string(header, header + 4), "fUfU");
}

// Entry names match by case: "Launcher.swf" is not found, so one message box appears and nothing
// is loaded; the failed OpenMovieEntry leaves the stream null and adds a second box.
TEST_F(PackageMovieTest, MissingEntryIsReported) {
  EXPECT_FALSE(LoadMovieFromPackage(config_, &control_, "config/Launcher.swf"));
  ASSERT_EQ(session_.boxes().size(), 1u);
  EXPECT_EQ(session_.boxes()[0].text, "读取图片失败");
  EXPECT_EQ(session_.boxes()[0].caption, "启动失败");
  EXPECT_TRUE(player_->movies.empty());
  EXPECT_FALSE(player_->playing);

  Bytes buffer;
  std::unique_ptr<FlashMemoryStream> stream;
  EXPECT_FALSE(OpenMovieEntry(config_, "config/none.swf", buffer, stream));
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(session_.boxes().size(), 2u);
}

// A null or uncreated control and a null or empty name fail without any message box.
TEST_F(PackageMovieTest, NoControlOrNameFailsSilently) {
  CShockwaveFlash uncreated;
  EXPECT_FALSE(LoadMovieFromPackage(config_, nullptr, "config/launcher.swf"));
  EXPECT_FALSE(LoadMovieFromPackage(config_, &uncreated, "config/launcher.swf"));
  EXPECT_FALSE(LoadMovieFromPackage(config_, &control_, nullptr));
  EXPECT_FALSE(LoadMovieFromPackage(config_, &control_, ""));
  EXPECT_TRUE(session_.boxes().empty());
  EXPECT_TRUE(player_->movies.empty());
}

}  // namespace
}  // namespace flash
