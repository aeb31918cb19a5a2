// Package entries as decoded images, and the box an absent entry shows.
#include "app/package_loaders.h"

#include <gtest/gtest.h>

#include "config/zip_writer.h"
#include "platform/headless/session.h"
#include "tests/platform/test_images.h"

namespace {

using platform::CBitmap;

class PackageLoadersTest : public ::testing::Test {
 protected:
  // The package holds a valid 6x4 PNG and an entry that does not decode.
  void SetUp() override {
    config::ZipWriter zip;
    ASSERT_TRUE(
        zip.Add("config/style.png", platform_test::EncodePng(platform_test::Quadrants(6, 4))));
    ASSERT_TRUE(zip.Add("config/broken.png", std::string_view("not a png")));
    auto bytes = zip.Finish();
    ASSERT_TRUE(bytes);
    archive_ = std::move(*bytes);
    ASSERT_TRUE(config_.OpenArchive(archive_.data(), archive_.size()));
  }
  std::vector<uint8_t> archive_;
  LauncherConfig config_;
  // The headless session records every box shown during a test.
  platform::headless::Session session_;
};

TEST_F(PackageLoadersTest, LoadsEntriesAndReportsAbsentOnes) {
  CBitmap image;
  // A successful load shows no box.
  ASSERT_TRUE(app::LoadBitmapEntry(config_, "config/style.png", image));
  EXPECT_EQ(image.Size(), platform::CSize(6, 4));
  // The bottom-right pixel is opaque white.
  EXPECT_EQ(image.GetPixel(5, 3), 0xFFFFFFFFu);
  EXPECT_TRUE(session_.boxes().empty());

  CBitmap missing;
  // Entry names are matched with case, so "Style.png" counts as absent, and absence shows one box
  // with the texts checked below.
  EXPECT_FALSE(app::LoadPictureEntry(config_, "config/Style.png", missing));  // case-sensitive
  ASSERT_EQ(session_.boxes().size(), 1u);
  EXPECT_EQ(session_.boxes()[0].text, "读取图片失败");
  EXPECT_EQ(session_.boxes()[0].caption, "启动失败");

  CBitmap broken;
  EXPECT_FALSE(app::LoadPictureEntry(config_, "config/broken.png", broken));
  EXPECT_TRUE(broken.IsNull());
  // An entry that exists but cannot be decoded returns false, leaves the image null and adds no
  // box.
  EXPECT_EQ(session_.boxes().size(), 1u);  // present but undecodable: no box
}

TEST_F(PackageLoadersTest, SilentFailuresShowNothing) {
  // These four errors end start-up without a box; kKeyLength is shown with the texts checked
  // below.
  for (config::Error silent : {config::Error::kNone, config::Error::kProgramUnreadable,
                               config::Error::kNoLinks, config::Error::kTooManyRecords}) {
    app::ShowConfigError(silent);
  }
  EXPECT_TRUE(session_.boxes().empty());
  app::ShowConfigError(config::Error::kKeyLength);
  ASSERT_EQ(session_.boxes().size(), 1u);
  EXPECT_EQ(session_.boxes()[0].text, "len error");
  EXPECT_EQ(session_.boxes()[0].caption, "load fail");
}

}  // namespace
