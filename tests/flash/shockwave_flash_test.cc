// The movie control over a fake player on the display-free backend:
// creation, forwarding, persistence, calls and events.

#include "flash/shockwave_flash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_player.h"
#include "zklib/string/strings.h"

namespace flash {
namespace {

using flash_test::Bytes;
using flash_test::FakePlayer;
using flash_test::FakePlayerFactory;
using flash_test::MovieBytes;
using flash_test::OwnerDialog;
using flash_test::PlayerCall;
using platform::CRect;

constexpr int kGameMovieId = 170;

std::u16string U16(std::string_view utf8) {
  std::u16string out;
  EXPECT_TRUE(zklib::string::Utf8ToUtf16(utf8, out));
  return out;
}

class ShockwaveFlashTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(owner_.Create()); }

  // A created control on the owner; its player is factory_.last.
  void CreateControl(CShockwaveFlash& control, int id = kGameMovieId,
                     CRect rect = CRect::FromXYWH(5, 30, 800, 600)) {
    ASSERT_TRUE(control.Create("", rect, &owner_, id));
    ASSERT_NE(factory_.last, nullptr);
  }

  platform::headless::Session session_;
  FakePlayerFactory factory_;
  OwnerDialog owner_;
};

TEST_F(ShockwaveFlashTest, CreationFailsWithoutAPlayer) {
  FakePlayerFactory failing(/*fail=*/true);
  CShockwaveFlash control;
  EXPECT_FALSE(control.Create("", CRect::FromXYWH(0, 0, 10, 10), &owner_, kGameMovieId));
  EXPECT_EQ(failing.requests, 1);
  EXPECT_FALSE(control.IsWindow());
  EXPECT_EQ(owner_.GetDlgItem(kGameMovieId), nullptr);
  EXPECT_EQ(control.GetPersistStreamInit(), nullptr);
  EXPECT_FALSE(control.CallFunction(u"<invoke name=\"f\"><arguments></arguments></invoke>"));
  EXPECT_FALSE(control.IsPlaying());

  {
    PlayerFactory saved = SetPlayerFactory(nullptr);
    EXPECT_FALSE(control.Create("", CRect::FromXYWH(0, 0, 10, 10), &owner_, kGameMovieId));
    SetPlayerFactory(std::move(saved));
  }
  EXPECT_EQ(failing.requests, 1);  // no factory: nothing asked
  EXPECT_FALSE(control.IsWindow());

  // A parent without a window cannot hold it either.
  OwnerDialog closed;
  EXPECT_FALSE(control.Create("", CRect::FromXYWH(0, 0, 10, 10), &closed, kGameMovieId));
}

TEST_F(ShockwaveFlashTest, WindowOperationsReachThePlayer) {
  CShockwaveFlash control;
  CreateControl(control, 500, CRect::FromXYWH(0, 0, 400, 300));
  FakePlayer& player = *factory_.last;
  EXPECT_EQ(factory_.owners, std::vector<platform::CDialog*>{&owner_});
  EXPECT_EQ(owner_.GetDlgItem(500), &control);
  EXPECT_EQ(player.geometry, CRect::FromXYWH(0, 0, 400, 300));
  EXPECT_TRUE(player.visible);
  EXPECT_FALSE(control.Create("", CRect::FromXYWH(0, 0, 1, 1), &owner_, 501));  // once only

  control.MoveWindow(CRect::FromXYWH(7, 8, 90, 100));
  EXPECT_EQ(player.geometry, CRect::FromXYWH(7, 8, 90, 100));
  control.MoveWindow(1, 2, 30, 40);
  EXPECT_EQ(player.geometry, CRect::FromXYWH(1, 2, 30, 40));
  EXPECT_EQ(control.GetRect(), CRect::FromXYWH(1, 2, 30, 40));

  EXPECT_TRUE(control.ShowWindow(platform::kSwHide));
  EXPECT_FALSE(player.visible);
  EXPECT_FALSE(control.ShowWindow(platform::kSwShow));
  EXPECT_TRUE(player.visible);

  control.Play();
  EXPECT_TRUE(control.IsPlaying());
  control.Stop();
  EXPECT_FALSE(control.IsPlaying());
  control.DisableLocalSecurity();
  control.ClearCaches();
  EXPECT_EQ(player.cache_clears, 1);

  control.DestroyWindow();
  EXPECT_EQ(factory_.alive, 0);
  EXPECT_FALSE(control.IsWindow());
  EXPECT_EQ(owner_.GetDlgItem(500), nullptr);
  EXPECT_EQ(control.peer(), nullptr);
}

TEST_F(ShockwaveFlashTest, DestroyingTheControlDestroysThePlayer) {
  {
    CShockwaveFlash control;
    CreateControl(control);
    EXPECT_EQ(factory_.alive, 1);
  }
  EXPECT_EQ(factory_.alive, 0);
  EXPECT_TRUE(owner_.GetChildren().empty());
}

TEST_F(ShockwaveFlashTest, LoadHandsTheMovieBytesToThePlayer) {
  CShockwaveFlash control;
  CreateControl(control);
  FakePlayer& player = *factory_.last;
  IPersistStreamInit* persist = control.GetPersistStreamInit();
  ASSERT_NE(persist, nullptr);

  for (size_t size : {1ul, 4096ul, 65536ul, 200001ul}) {
    SCOPED_TRACE(size);
    const Bytes movie = MovieBytes(size);
    FlashMemoryStream stream(movie.data(), static_cast<uint32_t>(movie.size()));
    player.movies.clear();
    EXPECT_EQ(persist->InitNew(), kSOk);
    EXPECT_EQ(persist->Load(&stream), kSOk);
    ASSERT_EQ(player.movies.size(), 2u);
    EXPECT_TRUE(player.movies[0].empty()) << "InitNew resets to no movie";
    EXPECT_EQ(player.movies[1], movie);
  }
}

TEST_F(ShockwaveFlashTest, LoadRefusesAStreamThatIsNotAPersistedMovie) {
  CShockwaveFlash control;
  CreateControl(control);
  FakePlayer& player = *factory_.last;
  const Bytes movie = MovieBytes(100);
  FlashMemoryStream stream(movie.data(), static_cast<uint32_t>(movie.size()));
  // Already read past its header: what follows is not "fUfU".
  uint8_t skip[4];
  ASSERT_EQ(stream.Read(skip, 4, nullptr), kSOk);
  ASSERT_EQ(stream.Read(skip, 4, nullptr), kSOk);
  EXPECT_FALSE(Succeeded(control.Load(&stream)));
  EXPECT_FALSE(Succeeded(control.Load(nullptr)));
  EXPECT_TRUE(player.movies.empty());

  CShockwaveFlash uncreated;
  FlashMemoryStream fresh(movie.data(), static_cast<uint32_t>(movie.size()));
  EXPECT_FALSE(Succeeded(uncreated.Load(&fresh)));
  EXPECT_FALSE(Succeeded(uncreated.InitNew()));
}

TEST_F(ShockwaveFlashTest, CallFunctionParsesTheRequestAndReturnsTheResult) {
  CShockwaveFlash control;
  CreateControl(control);
  FakePlayer& player = *factory_.last;
  player.answer = "<string>ok é</string>";

  std::u16string response = u"old";
  EXPECT_TRUE(control.CallFunction(
      U16("<invoke name=\"ClientCallJs\"><arguments><string>2</string><string>-5</string>"
          "<string>a&b<c</string></arguments></invoke>"),
      &response));
  EXPECT_EQ(response, U16("<string>ok é</string>"));
  ASSERT_EQ(player.calls.size(), 1u);
  EXPECT_EQ(player.calls[0], (PlayerCall{"ClientCallJs", {"2", "-5", "a&b<c"}}));

  // Failures: the player refuses; the request has no name (never reaches it).
  player.call_result = false;
  EXPECT_FALSE(control.CallFunction(U16("<invoke name=\"f\"><arguments></arguments></invoke>")));
  player.call_result = true;
  EXPECT_FALSE(control.CallFunction(U16("<invoke><arguments></arguments></invoke>")));
  EXPECT_FALSE(control.CallFunction(u""));
  EXPECT_EQ(player.calls.size(), 2u);
}

TEST_F(ShockwaveFlashTest, EventsReachTheOwnerByControlId) {
  CShockwaveFlash game;
  CShockwaveFlash intro;
  CreateControl(game, 170);
  FakePlayer& game_player = *factory_.last;
  CreateControl(intro, 500, CRect::FromXYWH(0, 0, 50, 50));
  FakePlayer& intro_player = *factory_.last;

  game_player.events.flash_call(u"<invoke name=\"JsCallClient\"/>");
  intro_player.events.flash_call(u"<invoke name=\"!2\"/>");
  intro_player.events.fs_command("quit", "");
  game_player.events.fs_command("allowscale", "false");

  ASSERT_EQ(owner_.flash_calls.size(), 2u);
  EXPECT_EQ(owner_.flash_calls[0],
            std::make_pair(170, std::u16string(u"<invoke name=\"JsCallClient\"/>")));
  EXPECT_EQ(owner_.flash_calls[1], std::make_pair(500, std::u16string(u"<invoke name=\"!2\"/>")));
  EXPECT_EQ(owner_.fs_commands,
            (std::vector<OwnerDialog::FsCommand>{{500, "quit", ""}, {170, "allowscale", "false"}}));
}

TEST_F(ShockwaveFlashTest, EventsOfAnOwnerWithoutSinkAreDropped) {
  platform::CDialog plain;
  ASSERT_TRUE(plain.Create());
  CShockwaveFlash control;
  ASSERT_TRUE(control.Create("", CRect::FromXYWH(0, 0, 10, 10), &plain, 1));
  factory_.last->events.flash_call(u"x");
  factory_.last->events.fs_command("a", "b");
  EXPECT_TRUE(owner_.flash_calls.empty());
}

// The movie calls back while the owner's call runs: the event is handled at
// once, and the handler may call the movie again.
TEST_F(ShockwaveFlashTest, EventsArriveInsideCallFunction) {
  CShockwaveFlash control;
  CreateControl(control);
  FakePlayer& player = *factory_.last;
  std::vector<std::string> log;
  player.during_call = [&](FakePlayer& p) {
    log.push_back("movie runs " + p.calls.back().name);
    if (p.calls.size() == 1) p.events.flash_call(u"first");
  };
  owner_.on_flash_call = [&](int id, const std::u16string& request) {
    log.push_back("event " + std::to_string(id));
    EXPECT_EQ(request, u"first");
    EXPECT_TRUE(
        control.CallFunction(U16("<invoke name=\"inner\"><arguments></arguments></invoke>")));
    log.push_back("inner returned");
  };
  EXPECT_TRUE(control.CallFunction(U16("<invoke name=\"outer\"><arguments></arguments></invoke>")));
  log.push_back("outer returned");
  EXPECT_EQ(log, (std::vector<std::string>{"movie runs outer", "event 170", "movie runs inner",
                                           "inner returned", "outer returned"}));
}

// An event handler that closes the control while the player is inside a
// call: the player outlives the call it is running, events stop, and the
// player goes away once the call has returned.
TEST_F(ShockwaveFlashTest, DestroyedFromInsideACall) {
  CShockwaveFlash control;
  CreateControl(control);
  FakePlayer& player = *factory_.last;
  int alive_after_destroy = -1;
  player.during_call = [&](FakePlayer& p) {
    p.events.flash_call(u"close");
    alive_after_destroy = factory_.alive;
    p.events.flash_call(u"after close");  // reaches nobody
  };
  owner_.on_flash_call = [&](int, const std::u16string&) { control.DestroyWindow(); };
  EXPECT_TRUE(control.CallFunction(U16("<invoke name=\"f\"><arguments></arguments></invoke>")));
  EXPECT_EQ(alive_after_destroy, 1);
  EXPECT_EQ(factory_.alive, 0);
  EXPECT_EQ(owner_.flash_calls.size(), 1u);
  EXPECT_FALSE(control.IsWindow());
  EXPECT_FALSE(control.CallFunction(U16("<invoke name=\"f\"><arguments></arguments></invoke>")));
}

// On a colour-keyed dialog the player gets the key and the control paints
// the movie's reported opaque area, so the dialog's picture and input area
// hold exactly the movie's opaque pixels; off the key, nothing of it.
TEST_F(ShockwaveFlashTest, FollowsTheDialogsColorKeyAndPaintsTheOpaqueArea) {
  owner_.MoveWindow(CRect::FromXYWH(0, 0, 200, 150));
  owner_.SetBackgroundColor(platform::RGB(255, 255, 255));
  CShockwaveFlash control;
  CreateControl(control, 500, CRect::FromXYWH(10, 20, 100, 80));
  FakePlayer& player = *factory_.last;
  ASSERT_TRUE(player.events.opaque_area);
  session_.Render(owner_);
  EXPECT_TRUE(player.color_keys.empty());  // an opaque dialog: no key

  // Reports without a key are not the movie's shape.
  player.events.opaque_area({CRect(0, 0, 10, 10)});
  EXPECT_TRUE(control.opaque_area().empty());

  struct Case {
    platform::Color key;
    platform::Argb shown;  // what the control paints, as rendered
  };
  for (const Case& c : {Case{platform::RGB(255, 255, 255), 0xFF000000u},
                        Case{platform::RGB(0, 0, 0), 0xFFFFFFFFu}}) {
    SCOPED_TRACE(c.key);
    owner_.SetBackgroundColor(c.key);
    owner_.SetLayeredColorKey(c.key);
    platform::CBitmap rendered = session_.Render(owner_);
    ASSERT_FALSE(player.color_keys.empty());
    EXPECT_EQ(player.color_keys.back(), c.key);
    EXPECT_EQ(control.color_key(), c.key);
    // Nothing reported for this key yet: the movie's area takes no input.
    EXPECT_EQ(owner_.InputArea(rendered), std::vector<CRect>{});

    // The second rectangle reaches past the control: cut at its edge.
    player.events.opaque_area({CRect(5, 5, 25, 15), CRect(90, 40, 120, 80)});
    rendered = session_.Render(owner_);
    EXPECT_EQ(rendered.GetPixel(15, 25), c.shown);
    EXPECT_EQ(rendered.GetPixel(14, 25), 0u);  // the key: transparent
    EXPECT_EQ(rendered.GetPixel(100, 60), c.shown);
    EXPECT_EQ(rendered.GetPixel(110, 60), 0u);
    EXPECT_EQ(owner_.InputArea(rendered),
              (std::vector<CRect>{CRect(15, 25, 35, 35), CRect(100, 60, 110, 100)}));

    // A new area replaces the old one.
    player.events.opaque_area({CRect(0, 0, 2, 3)});
    rendered = session_.Render(owner_);
    EXPECT_EQ(owner_.InputArea(rendered), (std::vector<CRect>{CRect(10, 20, 12, 23)}));
  }
  EXPECT_EQ(player.color_keys.size(), 2u);

  // Back to an opaque dialog: the player is told, the area is dropped.
  owner_.SetBackgroundColor(platform::RGB(255, 255, 255));
  owner_.ClearLayered();
  const platform::CBitmap rendered = session_.Render(owner_);
  EXPECT_EQ(player.color_keys.back(), std::nullopt);
  EXPECT_TRUE(control.opaque_area().empty());
  EXPECT_EQ(rendered.GetPixel(10, 20), 0xFFFFFFFFu);

  // A control made on a keyed dialog passes the key on at once; so does one
  // made again after it was destroyed.
  owner_.SetLayeredColorKey(platform::RGB(255, 255, 255));
  CShockwaveFlash second;
  CreateControl(second, 501, CRect::FromXYWH(0, 0, 10, 10));
  EXPECT_EQ(factory_.last->color_keys,
            (std::vector<std::optional<platform::Color>>{platform::RGB(255, 255, 255)}));
  second.DestroyWindow();
  CreateControl(second, 501, CRect::FromXYWH(0, 0, 10, 10));
  EXPECT_EQ(factory_.last->color_keys.size(), 1u);
}

}  // namespace
}  // namespace flash
