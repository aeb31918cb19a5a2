// The game window on the display-free backend with a fake movie player:
// what initialisation builds and where it stops, the state sequences, the
// key and mouse filter with a scripted clock, closing, tray and boss key,
// the settings menu and the movie's commands.

#include "gamewindow/game_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "config/zip_writer.h"
#include "flash/invoke_text.h"
#include "flash/player_peer.h"
#include "platform/headless/session.h"
#include "platform/keys.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "tests/gamewindow/game_window_fixture.h"
#include "tests/platform/test_images.h"
#include "tests/support/temp_dir.h"

namespace gamewindow {
namespace {

using platform::CBitmap;
using platform::CPoint;
using platform::CRect;
using platform::CSize;
using platform::OpaqueArgb;
using platform::RGB;
using platform::headless::Session;
using namespace gamewindow_test;

class GameDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sandbox_.path().empty());
    cache_ = std::filesystem::path(sandbox_.path());
    std::ofstream(cache_ / "GameFrame.swf", std::ios::binary) << "FWS\x0a movie";
    previous_factory_ = flash::SetPlayerFactory(
        [this](platform::CDialog&,
               flash::PlayerEvents events) -> std::unique_ptr<flash::PlayerPeer> {
          if (!player_available_) return nullptr;
          player_.events = std::move(events);
          return std::make_unique<FakePlayer>(player_);
        });
  }
  void TearDown() override {
    dialog_.reset();
    flash::SetPlayerFactory(previous_factory_);
  }

  // Opens the window modelessly with the package.
  CGameDialog& Open(const std::string& from = "demo", const std::string& leave_out = {}) {
    package_ = MakePackage(from, leave_out);
    EXPECT_NE(package_, nullptr);
    GameWindowServices services;
    services.read_autorun = [this] { return stored_autorun_; };
    services.toggle_autorun = [this](bool autorun) {
      ++autorun_toggles_;
      stored_autorun_ = !autorun;
      return stored_autorun_;
    };
    services.network_address = [] { return std::string("0a-1b-2c-3d-4e-5f"); };
    services.public_address = [this] { return public_address_; };
    services.tick_count = [this] { return now_; };
    dialog_ = std::make_unique<CGameDialog>(package_->config, cache_.string() + "/", kFlashVars,
                                            std::move(services));
    EXPECT_TRUE(dialog_->Create(true));
    return *dialog_;
  }

  // The movie calls JsCallClient with these arguments.
  void MovieSays(std::vector<std::string> args) {
    ASSERT_TRUE(player_.events.flash_call);
    player_.events.flash_call(flash::BuildPlayerInvoke({"JsCallClient", std::move(args)}));
  }
  std::string LastCall() const { return player_.calls.empty() ? "" : player_.calls.back(); }

  widgets::CxSkinButton* Button(int type) { return dialog_->FindButtonByType(type); }
  platform::headless::WindowRecord& Window() { return *session_.Find(*dialog_); }

  Session session_;
  test_support::TempDir sandbox_{"gamewindow-test-"};
  std::filesystem::path cache_;  // sandbox_
  flash::PlayerFactory previous_factory_;
  bool player_available_ = true;
  PlayerLog player_;
  std::unique_ptr<Package> package_;
  std::unique_ptr<CGameDialog> dialog_;
  bool stored_autorun_ = false;
  int autorun_toggles_ = 0;
  std::optional<std::string> public_address_;
  uint32_t now_ = 10000;
};

constexpr CRect kWorkArea(0, 0, 1280, 984);
constexpr CRect kFirstRestore(140, 172, 1140, 812);  // 1000×640 centred

TEST_F(GameDialogTest, InitialisationBuildsTheMaximisedWindowAndSendsTheVariablesLast) {
  stored_autorun_ = true;
  CGameDialog& dlg = Open();
  EXPECT_EQ(dlg.GetWindowRect(), kWorkArea);
  EXPECT_TRUE(dlg.IsMaximized());
  EXPECT_TRUE(Window().visible);
  EXPECT_EQ(Window().title, "Star V1.0");
  EXPECT_EQ(dlg.GetMinimumSize(), CSize(1000, 640));
  EXPECT_EQ(Window().min_size, CSize(1000, 640));
  EXPECT_TRUE(dlg.GetAutorun());
  EXPECT_EQ(dlg.GetTitleText(), "Star");
  EXPECT_EQ(dlg.GetTitleColor(), 65535u);

  // Eight buttons (the ninth's picture is out of range), ids 180 + type.
  ASSERT_EQ(dlg.buttons().size(), 8u);
  for (const auto& b : dlg.buttons())
    EXPECT_EQ(b->GetDlgCtrlID(), CGameDialog::kButtonIdBase + b->GetLinkType());
  // Maximised: offsets from the right edge without the frame.
  EXPECT_EQ(Button(5)->GetRect(), CRect(1280 - 28, 0, 1280, 26));
  EXPECT_TRUE(Button(10)->IsWindowVisible());
  EXPECT_FALSE(Button(6)->IsWindowVisible());
  EXPECT_FALSE(Button(13)->IsWindowVisible());
  EXPECT_TRUE(Button(13)->IsBlinking());
  EXPECT_EQ(Button(12)->GetLinkUrl(), "http://127.0.0.1:1/pay?a=1&b=2");
  EXPECT_EQ(Button(5)->GetToolTipText(), "");
  ASSERT_NE(dlg.logo(), nullptr);
  EXPECT_EQ(dlg.logo()->GetRect(), CRect(8, 2, 28, 22));
  EXPECT_EQ(dlg.logo()->GetDlgCtrlID(), 300);

  // The movie: control 170 under the title bar, the cached movie loaded and
  // playing, the variables as one unescaped argument and last.
  ASSERT_NE(dlg.movie(), nullptr);
  EXPECT_EQ(dlg.movie()->GetDlgCtrlID(), 170);
  EXPECT_EQ(dlg.movie()->GetRect(), CRect(0, 27, 1280, 984));
  EXPECT_EQ(std::string(player_.movie.begin(), player_.movie.end()), "FWS\x0a movie");
  EXPECT_TRUE(player_.playing);
  EXPECT_EQ(player_.calls, std::vector<std::string>{std::string("_InitGameParams:") + kFlashVars});

  // The boss key is grabbed: Home without modifiers.
  const auto& keys = session_.backend().hot_keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].id, 0x5520);
  EXPECT_EQ(keys[0].modifiers, 0u);
  EXPECT_EQ(keys[0].vk, platform::kVkHome);
}

TEST_F(GameDialogTest, InitialisationStopsWhereAPartIsMissing) {
  {
    CGameDialog& dlg = Open("demo", "config/style.png");
    EXPECT_EQ(session_.boxes().size(), 1u);  // the package's own message
    EXPECT_EQ(dlg.GetWindowRect(), kWorkArea);
    EXPECT_EQ(dlg.movie(), nullptr);
    EXPECT_TRUE(dlg.buttons().empty());
    EXPECT_TRUE(dlg.GetTitleText().empty());
    EXPECT_TRUE(dlg.frame_piece(1).IsNull());
    dialog_.reset();
  }
  {
    player_available_ = false;  // the control cannot be created
    CGameDialog& dlg = Open();
    EXPECT_FALSE(dlg.frame_piece(2).IsNull());
    EXPECT_EQ(dlg.frame_piece(2).Size(), CSize(58, 27));
    EXPECT_TRUE(dlg.buttons().empty());
    EXPECT_EQ(dlg.logo(), nullptr);
    EXPECT_TRUE(player_.calls.empty());
    dialog_.reset();
  }
  {
    player_available_ = true;
    CGameDialog& dlg = Open("demo", "config/logo.png");
    EXPECT_EQ(dlg.buttons().size(), 8u);
    EXPECT_TRUE(dlg.GetTitleText().empty());
    EXPECT_FALSE(dlg.IsMaximized());
    EXPECT_TRUE(player_.calls.empty());  // no _InitGameParams
  }
}

TEST_F(GameDialogTest, RestoreMaximiseAndFullScreenKeepTheirPlacements) {
  CGameDialog& dlg = Open();
  // First restore: centred minimum size, buttons inside the right frame.
  session_.Click(dlg, Button(10)->GetRect().TopLeft() + CPoint(2, 2));
  EXPECT_FALSE(dlg.IsMaximized());
  EXPECT_EQ(dlg.GetWindowRect(), kFirstRestore);
  EXPECT_EQ(Button(5)->GetRect().TopLeft(), CPoint(1000 - 28 - 3, 0));
  EXPECT_TRUE(Button(6)->IsWindowVisible());
  EXPECT_FALSE(Button(10)->IsWindowVisible());
  EXPECT_EQ(dlg.movie()->GetRect(), CRect(3, 27, 1000 - 3, 640 - 3));

  // Drag by the top bar: the grabbed spot stays under the pointer.
  session_.MouseMove(dlg, {300, 10});
  session_.LButtonDown(dlg, {300, 10});
  session_.MouseMove(dlg, {350, 20}, platform::kMkLButton);
  EXPECT_EQ(dlg.GetWindowRect(), CRect(190, 182, 1190, 822));
  session_.MouseMove(dlg, {310, 10}, platform::kMkLButton);
  EXPECT_EQ(dlg.GetWindowRect(), CRect(200, 182, 1200, 822));
  session_.LButtonUp(dlg, {300, 10});
  // With a modifier held, the window stays.
  session_.MouseMove(dlg, {360, 10}, platform::kMkLButton | platform::kMkShift);
  EXPECT_EQ(dlg.GetWindowRect(), CRect(200, 182, 1200, 822));
  const CRect moved = dlg.GetWindowRect();

  // Maximise and restore again: back to the moved rectangle.
  session_.Click(dlg, Button(6)->GetRect().TopLeft() + CPoint(2, 2));
  EXPECT_EQ(dlg.GetWindowRect(), kWorkArea);
  session_.Click(dlg, Button(10)->GetRect().TopLeft() + CPoint(2, 2));
  EXPECT_EQ(dlg.GetWindowRect(), moved);

  // Full screen from the normal state and back.
  session_.PressKey(dlg, platform::kVkF8);
  EXPECT_TRUE(dlg.IsFullScreen());
  EXPECT_EQ(dlg.GetWindowRect(), CRect(0, 0, 1280, 1024));
  EXPECT_EQ(dlg.movie()->GetRect(), CRect(0, 0, 1280, 1024));
  for (const auto& b : dlg.buttons()) EXPECT_FALSE(b->IsWindowVisible());
  EXPECT_FALSE(dlg.logo()->IsWindowVisible());
  EXPECT_TRUE(Window().visible);
  session_.PressKey(dlg, platform::kVkF8);
  EXPECT_FALSE(dlg.IsFullScreen());
  EXPECT_FALSE(dlg.IsMaximized());
  EXPECT_EQ(dlg.GetWindowRect(), moved);
  EXPECT_TRUE(Button(6)->IsWindowVisible());
  EXPECT_FALSE(Button(10)->IsWindowVisible());
  EXPECT_FALSE(Button(13)->IsWindowVisible());  // the movie never showed it
  EXPECT_TRUE(dlg.logo()->IsWindowVisible());
}

TEST_F(GameDialogTest, FullScreenFromMaximisedEndsMaximised) {
  CGameDialog& dlg = Open();
  MovieSays({"10", "5"});
  EXPECT_TRUE(dlg.IsFullScreen());
  MovieSays({"10", "5"});  // already on: nothing
  EXPECT_TRUE(dlg.IsFullScreen());
  // A double click in full screen is left to the control under the pointer.
  session_.DoubleClick(dlg, {400, 10});
  EXPECT_TRUE(dlg.IsFullScreen());
  MovieSays({"10", "4"});
  EXPECT_FALSE(dlg.IsFullScreen());
  EXPECT_TRUE(dlg.IsMaximized());
  EXPECT_EQ(dlg.GetWindowRect(), kWorkArea);
  EXPECT_FALSE(Button(6)->IsWindowVisible());
  EXPECT_TRUE(Button(10)->IsWindowVisible());
  EXPECT_EQ(Button(5)->GetRect().TopLeft(), CPoint(1280 - 28, 0));
  EXPECT_EQ(dlg.movie()->GetRect(), CRect(0, 27, 1280, 984));
  // The restore that follows is still the first one.
  dlg.RestoreWindow();
  EXPECT_EQ(dlg.GetWindowRect(), kFirstRestore);
}

TEST_F(GameDialogTest, DoubleClickOnTheTopBarSwitchesStates) {
  CGameDialog& dlg = Open();
  session_.DoubleClick(dlg, {400, 10});
  EXPECT_FALSE(dlg.IsMaximized());
  EXPECT_EQ(dlg.GetWindowRect(), kFirstRestore);
  session_.DoubleClick(dlg, {400, 200});  // below the bar: nothing
  EXPECT_FALSE(dlg.IsMaximized());
  session_.DoubleClick(dlg, {400, 26});
  EXPECT_TRUE(dlg.IsMaximized());
}

TEST_F(GameDialogTest, HitZonesCursorsAndSizing) {
  CGameDialog& dlg = Open();
  EXPECT_EQ(dlg.OnNcHitTest({0, 0}), platform::kHtClient);  // maximised
  dlg.RestoreWindow();
  const CRect r = dlg.GetWindowRect();
  EXPECT_EQ(dlg.OnNcHitTest({r.left + 6, r.top + 27}), platform::kHtTopLeft);
  EXPECT_EQ(dlg.OnNcHitTest({r.left + 6, r.top + 28}), platform::kHtClient);
  EXPECT_EQ(dlg.OnNcHitTest({r.right - 1, r.bottom - 1}), platform::kHtBottomRight);

  // A press on the right edge starts the window system's resize drag.
  session_.MouseMove(dlg, {r.Width() - 1, 300});
  EXPECT_EQ(Window().cursor, platform::CursorKind::kSizeWE);
  session_.LButtonDown(dlg, {r.Width() - 1, 300});
  ASSERT_FALSE(Window().drags.empty());
  EXPECT_EQ(Window().drags.back(), "resize 2");
  session_.LButtonUp(dlg, {r.Width() - 1, 300});

  // Dragging the left edge below the minimum keeps the left side.
  session_.UserConfigure(dlg, CRect(r.left + 300, r.top, r.right, r.bottom),
                         platform::ResizeEdge::kLeft);
  EXPECT_EQ(dlg.GetWindowRect(), CRect(r.left + 300, r.top, r.left + 1300, r.bottom));
  // The layout followed the size.
  EXPECT_EQ(Button(5)->GetRect().TopLeft(), CPoint(1000 - 28 - 3, 0));
}

TEST_F(GameDialogTest, FunctionKeysBeforeAndAfterTheMovieTakesOver) {
  CGameDialog& dlg = Open();
  player_.calls.clear();
  // Before take-over: F5 goes to the movie as an ordinary key; Enter and
  // Escape never close the window.
  session_.KeyDown(dlg, platform::kVkF5);
  session_.KeyUp(dlg, platform::kVkF5);
  session_.PressKey(dlg, platform::kVkReturn);
  session_.PressKey(dlg, platform::kVkEscape);
  EXPECT_TRUE(dlg.IsWindow());
  EXPECT_TRUE(session_.boxes().empty());
  EXPECT_TRUE(player_.calls.empty());

  MovieSays({"3"});
  ASSERT_TRUE(dlg.HasMovieTakenOver());
  const std::string f5 = "ClientCallJs:6|4";
  session_.KeyDown(dlg, platform::kVkF5);  // t = 10000
  EXPECT_EQ(player_.calls, std::vector<std::string>{f5});
  now_ += 100;
  session_.KeyDown(dlg, platform::kVkF5, true);  // repeat within 200 ms
  now_ += 100;
  session_.KeyDown(dlg, platform::kVkF5, true);  // exactly 200 ms: still not
  EXPECT_EQ(player_.calls.size(), 1u);
  now_ += 1;
  session_.KeyDown(dlg, platform::kVkF5, true);
  EXPECT_EQ(player_.calls.size(), 2u);
  now_ += 10;
  session_.KeyUp(dlg, platform::kVkF5);  // release resets
  session_.KeyDown(dlg, platform::kVkF5);
  EXPECT_EQ(player_.calls.size(), 3u);
  session_.KeyUp(dlg, platform::kVkF5);
  session_.KeyDown(dlg, platform::kVkF1 + 11);
  EXPECT_EQ(LastCall(), "ClientCallJs:6|11");
  session_.KeyUp(dlg, platform::kVkF1 + 11);

  // F8 toggles full screen and is never reported.
  const size_t calls = player_.calls.size();
  session_.PressKey(dlg, platform::kVkF8);
  EXPECT_TRUE(dlg.IsFullScreen());
  session_.PressKey(dlg, platform::kVkF8);
  EXPECT_FALSE(dlg.IsFullScreen());
  EXPECT_EQ(player_.calls.size(), calls);
  session_.PressKey(dlg, platform::kVkEscape);
  EXPECT_TRUE(dlg.IsWindow());
}

TEST_F(GameDialogTest, RightButtonIsReportedWithScreenPositionAndAlwaysConsumed) {
  CGameDialog& dlg = Open();
  dlg.RestoreWindow();
  player_.calls.clear();
  session_.RButtonDown(dlg, {100, 200});
  session_.RButtonUp(dlg, {100, 200});
  EXPECT_EQ(player_.calls,
            (std::vector<std::string>{"ClientCallJs:2|240|372", "ClientCallJs:3|240|372"}));
  // A point above the primary screen: nothing is sent.
  dlg.MoveWindow(CRect(0, -300, 1000, 340));
  player_.calls.clear();
  session_.RButtonDown(dlg, {100, 200});
  session_.RButtonUp(dlg, {100, 200});
  EXPECT_TRUE(player_.calls.empty());
}

TEST_F(GameDialogTest, CloseAsksFirstAndStartsAFreshLauncherOnOk) {
  CGameDialog& dlg = Open();
  session_.AnswerBoxesWith(platform::kIdCancel);
  session_.Click(dlg, Button(5)->GetRect().TopLeft() + CPoint(2, 2));
  ASSERT_EQ(session_.boxes().size(), 1u);
  EXPECT_EQ(session_.boxes()[0].text, "Really quit?");
  EXPECT_EQ(session_.boxes()[0].caption, "Star Launcher");
  EXPECT_EQ(session_.boxes()[0].flags, 0x3101u);
  EXPECT_TRUE(dlg.IsWindow());
  EXPECT_TRUE(session_.backend().started_processes().empty());
  EXPECT_TRUE(player_.playing);

  // The window manager's close button asks the same; OK ends the game.
  session_.AnswerBoxesWith(platform::kIdOk);
  session_.CloseRequest(dlg);
  EXPECT_EQ(session_.boxes().size(), 2u);
  EXPECT_FALSE(dlg.IsWindow());
  EXPECT_EQ(player_.stops, 1);
  ASSERT_EQ(session_.backend().started_processes().size(), 1u);
  EXPECT_EQ(session_.backend().started_processes()[0],
            std::vector<std::string>{platform::GetExecutablePath()});
}

TEST_F(GameDialogTest, AfterTakeOverTheMovieDecidesAboutClosing) {
  CGameDialog& dlg = Open();
  MovieSays({"3"});
  player_.calls.clear();
  session_.Click(dlg, Button(5)->GetRect().TopLeft() + CPoint(2, 2));
  session_.CloseRequest(dlg);
  dlg.SendCommand(platform::kIdOkCommand);
  EXPECT_TRUE(session_.boxes().empty());
  EXPECT_EQ(player_.calls, std::vector<std::string>(3, "ClientCallJs:1"));
  EXPECT_TRUE(dlg.IsWindow());
  MovieSays({"10", "3"});  // the movie closes
  EXPECT_FALSE(dlg.IsWindow());
  EXPECT_TRUE(session_.backend().started_processes().empty());
}

TEST_F(GameDialogTest, MovieCommandsEndingTheGameInAModalRun) {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"1"}, {"2"}, {"10", "1"}, {"10", "3"}}) {
    Open();
    session_.backend().SetModalScript([&](platform::CDialog&) { MovieSays(command); });
    const size_t before = session_.backend().started_processes().size();
    dialog_->DestroyWindow();
    EXPECT_EQ(dialog_->DoModal(), platform::kIdOkCommand) << command[0];
    const bool restarts = command[0] == "2" || (command.size() > 1 && command[1] == "1");
    EXPECT_EQ(session_.backend().started_processes().size() - before, restarts ? 1u : 0u);
    EXPECT_FALSE(player_.alive);  // the player went with the window
    dialog_.reset();
  }
}

TEST_F(GameDialogTest, TrayClicksToggleAndTheDoubleClickTripleNetsOne) {
  CGameDialog& dlg = Open();
  EXPECT_TRUE(player_.owner_shown);
  session_.Click(dlg, Button(8)->GetRect().TopLeft() + CPoint(2, 2));
  EXPECT_TRUE(dlg.IsHiddenInTray());
  EXPECT_FALSE(Window().visible);
  EXPECT_FALSE(player_.owner_shown);  // the movie runs on, undrawn
  const auto& tray = session_.backend().tray();
  ASSERT_EQ(tray.size(), 1u);
  EXPECT_EQ(tray.begin()->second.tip, "Star tray");
  EXPECT_EQ(tray.begin()->second.callback_message, 2025u);

  // Left double click: up, double click, up.
  for (unsigned m : {514u, 515u, 514u}) session_.TrayEvent(128, m);
  EXPECT_FALSE(dlg.IsHiddenInTray());
  EXPECT_TRUE(Window().visible);
  EXPECT_TRUE(player_.owner_shown);
  // Presses and other icons are ignored.
  session_.TrayEvent(128, 513);
  session_.TrayEvent(128, 516);
  dlg.OnTrayNotify(129, 514);
  EXPECT_FALSE(dlg.IsHiddenInTray());
  session_.TrayEvent(128, 514);
  EXPECT_TRUE(dlg.IsHiddenInTray());

  // The right button's menu closes through the close request.
  session_.AnswerMenusWith(platform::kIdCancelCommand);
  session_.AnswerBoxesWith(platform::kIdCancel);
  session_.TrayEvent(128, 517);
  ASSERT_EQ(session_.backend().menus().size(), 1u);
  ASSERT_EQ(session_.backend().menus()[0].items.size(), 1u);
  EXPECT_EQ(session_.backend().menus()[0].items[0].text, "Quit");
  EXPECT_EQ(session_.backend().menus()[0].items[0].id, 2);
  ASSERT_EQ(session_.boxes().size(), 1u);
  EXPECT_EQ(session_.boxes()[0].text, "Really quit?");
}

TEST_F(GameDialogTest, BossKeyHidesAndShowsAgainKeepingTheIcon) {
  CGameDialog& dlg = Open();
  ASSERT_TRUE(session_.PressHotKey(0, platform::kVkHome));
  EXPECT_TRUE(dlg.IsHiddenInTray());
  EXPECT_FALSE(Window().visible);
  ASSERT_TRUE(session_.PressHotKey(0, platform::kVkHome));
  EXPECT_FALSE(dlg.IsHiddenInTray());
  EXPECT_TRUE(Window().visible);
  EXPECT_EQ(session_.backend().tray().size(), 1u);
}

// A desktop without a notification area: hiding minimises instead, and the
// boss key, the taskbar's restore and a tray that appears later all work.
TEST_F(GameDialogTest, WithoutATrayHidingMinimisesAndEveryWayBackRestores) {
  session_.backend().SetTrayHost(false);
  CGameDialog& dlg = Open();
  session_.Click(dlg, Button(8)->GetRect().TopLeft() + CPoint(2, 2));
  EXPECT_TRUE(dlg.IsHiddenInTray());
  EXPECT_TRUE(dlg.IsIconic());
  EXPECT_TRUE(Window().visible);
  EXPECT_TRUE(Window().minimized);
  EXPECT_FALSE(player_.owner_shown);
  EXPECT_TRUE(session_.backend().tray().empty());
  EXPECT_FALSE(dlg.IsMinimizedByButton());

  // The boss key brings it back and puts it away again.
  ASSERT_TRUE(session_.PressHotKey(0, platform::kVkHome));
  EXPECT_FALSE(dlg.IsHiddenInTray());
  EXPECT_FALSE(dlg.IsIconic());
  EXPECT_FALSE(Window().minimized);
  ASSERT_TRUE(session_.PressHotKey(0, platform::kVkHome));
  EXPECT_TRUE(dlg.IsHiddenInTray());
  EXPECT_TRUE(Window().minimized);

  // The taskbar restores it and the flag follows.
  session_.UserRestore(dlg);
  EXPECT_FALSE(dlg.IsHiddenInTray());
  EXPECT_FALSE(Window().minimized);
  EXPECT_TRUE(Window().visible);
  EXPECT_TRUE(player_.owner_shown);

  // A panel with a tray started meanwhile: the next hiding uses it.
  session_.backend().SetTrayHost(true);
  ASSERT_TRUE(session_.PressHotKey(0, platform::kVkHome));
  EXPECT_TRUE(dlg.IsHiddenInTray());
  EXPECT_FALSE(Window().visible);
  EXPECT_EQ(session_.backend().tray().size(), 1u);
  session_.TrayEvent(128, 514);
  EXPECT_FALSE(dlg.IsHiddenInTray());
  EXPECT_TRUE(Window().visible);
  EXPECT_FALSE(Window().minimized);
}

TEST_F(GameDialogTest, SettingsMenuUnderItsButton) {
  CGameDialog& dlg = Open();
  const CRect anchor = Button(11)->GetRect();
  session_.AnswerMenusWith(CGameDialog::kMenuIdBase + 5);
  session_.Click(dlg, anchor.TopLeft() + CPoint(2, 2));
  ASSERT_EQ(session_.backend().menus().size(), 1u);
  const auto& menu = session_.backend().menus()[0];
  EXPECT_EQ(menu.point, CPoint(anchor.left, anchor.bottom + 1));
  ASSERT_EQ(menu.items.size(), 5u);
  EXPECT_EQ(menu.items[0].id, 2035);
  EXPECT_EQ(menu.items[3].text, "Version V1.0");
  EXPECT_FALSE(menu.items[4].checked);
  EXPECT_TRUE(dlg.GetAutorun());
  EXPECT_EQ(autorun_toggles_, 1);

  session_.AnswerMenusWith(CGameDialog::kMenuIdBase + 2);
  session_.Click(dlg, anchor.TopLeft() + CPoint(2, 2));
  EXPECT_TRUE(session_.backend().menus()[1].items[4].checked);
  ASSERT_EQ(session_.boxes().size(), 1u);
  EXPECT_EQ(session_.boxes()[0].caption, "Clear");
  EXPECT_EQ(session_.boxes()[0].text, "Clear the cache?");
  EXPECT_EQ(player_.cache_clears, 1);

  session_.AnswerMenusWith(CGameDialog::kMenuIdBase + 3);
  session_.Click(dlg, anchor.TopLeft() + CPoint(2, 2));
  EXPECT_TRUE(dlg.IsFullScreen());
  dlg.ToggleFullScreen();

  // Restart: asked like closing; the movie is not stopped first.
  session_.AnswerMenusWith(CGameDialog::kMenuIdBase + 1);
  session_.Click(dlg, anchor.TopLeft() + CPoint(2, 2));
  EXPECT_EQ(session_.boxes().back().text, "Really quit?");
  EXPECT_EQ(player_.stops, 0);
  EXPECT_EQ(session_.backend().started_processes().size(), 1u);
  EXPECT_FALSE(dlg.IsWindow());
}

TEST_F(GameDialogTest, TaskbarAttentionWhileMinimisedByTheButton) {
  CGameDialog& dlg = Open();
  MovieSays({"9"});  // not minimised by the button: nothing
  session_.AdvanceTime(3000);
  EXPECT_FALSE(Window().urgent);

  session_.Click(dlg, Button(7)->GetRect().TopLeft() + CPoint(2, 2));
  EXPECT_TRUE(dlg.IsIconic());
  EXPECT_TRUE(dlg.IsMinimizedByButton());
  EXPECT_FALSE(player_.owner_shown);
  MovieSays({"9"});
  EXPECT_FALSE(Window().urgent);
  session_.AdvanceTime(1000);
  EXPECT_TRUE(Window().urgent);

  session_.UserRestore(dlg);
  EXPECT_FALSE(dlg.IsMinimizedByButton());
  EXPECT_FALSE(Window().urgent);
  EXPECT_TRUE(player_.owner_shown);
  session_.AdvanceTime(3000);
  EXPECT_FALSE(Window().urgent);
}

TEST_F(GameDialogTest, ClientInformationWithAndWithoutOrigin) {
  {
    Open("");
    MovieSays({"7"});
    // An empty origin is dropped: two arguments after the code.
    EXPECT_EQ(LastCall(), "ClientCallJs:5|0a-1b-2c-3d-4e-5f|127.0.0.1");
    dialog_.reset();
  }
  public_address_ = "203.0.113.9";
  Open("demo");
  MovieSays({"7"});
  EXPECT_EQ(LastCall(), "ClientCallJs:5|0a-1b-2c-3d-4e-5f|203.0.113.9|demo");
}

TEST_F(GameDialogTest, MovieCommandsForTitleAndButtons) {
  CGameDialog& dlg = Open();
  MovieSays({"6", "Server 7 & friends"});
  EXPECT_EQ(dlg.GetTitleText(), "Server 7 & friends");
  MovieSays({"4", "https://example.invalid/pay;x=1"});
  EXPECT_EQ(Button(12)->GetLinkUrl(), "https://example.invalid/pay&x=1");
  MovieSays({"8", "https://example.invalid/event"});
  EXPECT_TRUE(Button(13)->IsWindowVisible());
  EXPECT_EQ(Button(13)->GetLinkUrl(), "https://example.invalid/event");
  // Once shown by the movie it comes back after full screen.
  dlg.ToggleFullScreen();
  dlg.ToggleFullScreen();
  EXPECT_TRUE(Button(13)->IsWindowVisible());
  MovieSays({"5", "ignored"});
  MovieSays({"11"});
  EXPECT_TRUE(dlg.IsWindow());
}

TEST_F(GameDialogTest, PaintsTheFrameTitleButtonsAndLogo) {
  CGameDialog& dlg = Open();
  dlg.RestoreWindow();
  const CBitmap shot = session_.Render(dlg);
  const int W = 1000, H = 640;
  auto at = [&](int x, int y) { return platform::ColorOf(shot.GetPixel(x, y)); };
  EXPECT_EQ(at(1, 1), kPieceColors[0]);          // top-left corner
  EXPECT_EQ(at(100, 25), kPieceColors[1]);       // top bar
  EXPECT_EQ(at(W - 2, 1), kPieceColors[2]);      // top-right corner
  EXPECT_EQ(at(1, 300), kPieceColors[3]);        // left edge
  EXPECT_EQ(at(W - 2, 300), kPieceColors[4]);    // right edge
  EXPECT_EQ(at(1, H - 1), kPieceColors[5]);      // bottom-left corner
  EXPECT_EQ(at(500, H - 1), kPieceColors[6]);    // bottom edge
  EXPECT_EQ(at(W - 2, H - 1), kPieceColors[7]);  // bottom-right corner
  EXPECT_EQ(at(W - 31 + 10, 10), kCloseNormal);  // close button
  EXPECT_EQ(at(15, 10), kLogo);                  // logo
  // The title: some pixels in its colour (yellow, 65535) right of its origin.
  int title_pixels = 0;
  for (int y = 6; y < 24; ++y)
    for (int x = 140; x < 200; ++x) title_pixels += at(x, y) == RGB(255, 255, 0);
  EXPECT_GT(title_pixels, 10);

  // Maximised: only the top bar is drawn, across the whole width.
  dlg.MaximizeWindow();
  const CBitmap max = session_.Render(dlg);
  EXPECT_EQ(platform::ColorOf(max.GetPixel(1, 1)), kPieceColors[1]);
  EXPECT_EQ(platform::ColorOf(max.GetPixel(1279 - 40, 26)), kPieceColors[1]);
}

}  // namespace
}  // namespace gamewindow
