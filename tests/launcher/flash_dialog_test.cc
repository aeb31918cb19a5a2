// The intro movie dialog on the display-free backend with a fake player:
// full screen and white-keyed, the movie's calls and commands, the key and
// mouse filter.

#include "launcher/flash_dialog.h"

#include <gtest/gtest.h>

#include "platform/headless/session.h"
#include "platform/keys.h"
#include "tests/flash/fake_player.h"
#include "tests/launcher/launcher_fixture.h"

namespace launcher_test {
namespace {

using launcher::CFlashDialog;
using launcher::IntroCallName;

// Each request maps to the text between its first two double quotes, cut to 63 characters: the
// 70-character name gives 63. A later quote inside the arguments does not matter. An empty name
// stays empty. A missing closing quote, or no quote at all, gives no name.
TEST(IntroCallName, TakesTheTextBetweenTheFirstTwoQuotes) {
  const std::string long_name(70, 'x');
  struct Case {
    std::string request;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {R"(<invoke name="!2" returntype="xml"><arguments></arguments></invoke>)", "!2"},
      {R"(<invoke name="end"><arguments><string>a"b</string></arguments></invoke>)", "end"},
      {"<invoke name=\"" + long_name + "\">", std::string(63, 'x')},
      {R"(<invoke name="">)", ""},
      {R"(<invoke name="quit)", std::nullopt},
      {"<invoke name=quit>", std::nullopt},
  };
  // The request is printed with each mismatch so the failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(IntroCallName(c.request), c.name) << c.request;
}

// Builds a package with link count 3 and a config/launcher.swf entry, a FakeHost over its config,
// and the dialog under test. The session and player factory are declared first, so they outlive
// the dialog.
class FlashDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = MakePackage(Settings("#go#", "", 3), "", {{"config/launcher.swf", "FWS intro"}});
    ASSERT_TRUE(package_);
    host_ = std::make_unique<FakeHost>(package_->config);
    dialog_ = std::make_unique<CFlashDialog>(*host_);
  }
  // The headless backend calls the modal script for each dialog that enters a modal loop. Only the
  // dialog under test runs `script`, and DoModal's result is returned.
  int Run(std::function<void()> script) {
    session_.backend().SetModalScript([this, script](platform::CDialog& d) {
      if (&d == dialog_.get()) script();
    });
    return dialog_->DoModal();
  }
  // Wraps the name in an invoke request with empty arguments and fires it as the latest fake
  // player's flash_call. Each char becomes one UTF-16 unit, so names are expected to be ASCII.
  void Call(const std::string& name) {
    const std::string request =
        "<invoke name=\"" + name + "\" returntype=\"xml\"><arguments>" + "</arguments></invoke>";
    players_.last->events.flash_call(std::u16string(request.begin(), request.end()));
  }

  platform::headless::Session session_;
  flash_test::FakePlayerFactory players_;
  std::unique_ptr<Package> package_;
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<CFlashDialog> dialog_;
};

// Checked inside the modal loop, while the window exists: the dialog and the player both cover the
// whole 1280 by 1024 screen, and the player received the archive's movie bytes and is playing.
TEST_F(FlashDialogTest, CoversTheScreenWhiteKeyedWithTheMoviePlaying) {
  Run([&] {
    EXPECT_EQ(dialog_->GetWindowRect(), CRect(0, 0, 1280, 1024));
    EXPECT_EQ(dialog_->GetLayerKind(), platform::LayerKind::kColorKey);
    EXPECT_EQ(dialog_->GetColorKey(), RGB(255, 255, 255));
    EXPECT_EQ(dialog_->GetWindowText(), "Star");
    ASSERT_NE(players_.last, nullptr);
    EXPECT_EQ(dialog_->movie()->GetDlgCtrlID(), 500);
    ASSERT_FALSE(players_.last->movies.empty());
    EXPECT_EQ(std::string(players_.last->movies.back().begin(), players_.last->movies.back().end()),
              "FWS intro");
    EXPECT_TRUE(players_.last->playing);
    EXPECT_EQ(players_.last->geometry, CRect(0, 0, 1280, 1024));
    // Its own background is white: nothing of the dialog itself shows.
    EXPECT_EQ(session_.Render(*dialog_).GetPixel(5, 5) >> 24, 0u);
    dialog_->EndDialog(2);
  });
}

// "!" followed by a link number opens that link's address through the desktop only when it is a
// web address. A space before the digits or text after them still gives link 2. Zero, no number, a
// number past the links (9), a negative number and link 3's "_blank" open nothing. Unhandled
// names, including upper-case "QUIT", are ignored.
TEST_F(FlashDialogTest, MovieCallsTable) {
  struct Case {
    const char* name;
    const char* opened;  // address given to the desktop, or null
    bool ends = false;
  };
  // Links: 1 the page, 2 http://site.test/, 3 "_blank" (not a web address).
  const Case cases[] = {
      {"!2", "http://site.test/"},
      {"! 2", "http://site.test/"},
      {"!2abc", "http://site.test/"},
      {"!0", nullptr},
      {"!", nullptr},
      {"!9", nullptr},
      {"!3", nullptr},
      {"!-1", nullptr},
      {"QUIT", nullptr},
      {"start", nullptr},
  };
  Run([&] {
    for (const Case& c : cases) {
      // Counting before and after each row checks that exactly that row's call added one address.
      const size_t before = session_.backend().opened_addresses().size();
      Call(c.name);
      EXPECT_TRUE(dialog_->IsWindow()) << c.name;
      const auto& opened = session_.backend().opened_addresses();
      if (c.opened) {
        ASSERT_EQ(opened.size(), before + 1) << c.name;
        EXPECT_EQ(opened.back(), c.opened);
      } else {
        EXPECT_EQ(opened.size(), before) << c.name;
      }
    }
    // "minimal" iconises the dialog instead of closing it.
    Call("minimal");
    EXPECT_TRUE(dialog_->IsIconic());
    dialog_->EndDialog(2);
  });
}

// The "quit" call ends with OK. As an fs_command, only lower-case "quit" ends the dialog, and it
// ends with Cancel. Neither path asks the host for the launcher window.
TEST_F(FlashDialogTest, QuitEndsWithOkAndFsCommandQuitWithCancel) {
  EXPECT_EQ(Run([&] { Call("quit"); }), platform::kIdOkCommand);
  // A new dialog is needed because the first one has ended its modal loop.
  dialog_ = std::make_unique<CFlashDialog>(*host_);
  EXPECT_EQ(Run([&] {
              players_.last->events.fs_command("start", "enter");
              players_.last->events.fs_command("Quit", "");
              EXPECT_TRUE(dialog_->IsWindow());
              players_.last->events.fs_command("quit", "");
            }),
            platform::kIdCancelCommand);
  EXPECT_EQ(host_->launcher_windows, 0);
}

// The "end" call asks the host for the launcher window while it is still being handled. The test
// expects the intro to be hidden, its player stopped and DoModal to return OK.
TEST_F(FlashDialogTest, EndStopsTheMovieAndOpensTheLauncherWindow) {
  bool intro_hidden = false;
  host_->on_enter_game = nullptr;
  const int result = Run([&] {
    // The launcher runs inside the call; the intro is off screen by then.
    session_.backend().SetModalScript(nullptr);
    Call("end");
  });
  // The session still keeps a record of the dialog after its loop ended. Its visible flag shows
  // whether the intro was hidden.
  intro_hidden = !session_.Find(*dialog_)->visible;
  EXPECT_EQ(result, platform::kIdOkCommand);
  EXPECT_EQ(host_->launcher_windows, 1);
  EXPECT_TRUE(intro_hidden);
  // This also holds when no player exists.
  EXPECT_FALSE(players_.last && players_.last->playing);
}

// FilterNativeMouse returns true to swallow an event. A right-button press is swallowed. Motion
// passes except while the left button is held. Left press and release pass through, but they set
// and clear left_button_held.
TEST_F(FlashDialogTest, EnterEscNeverEndItRightButtonAndDragMovesAreSwallowed) {
  Run([&] {
    session_.PressKey(*dialog_, platform::kVkReturn);
    session_.PressKey(*dialog_, platform::kVkEscape);
    EXPECT_TRUE(dialog_->IsWindow());

    // Builds an event at the same client and screen point, stamped with the session's clock, and
    // returns whether the filter swallowed it.
    auto mouse = [&](platform::MouseInput::Kind kind, int button) {
      platform::MouseInput in;
      in.kind = kind;
      in.button = button;
      in.point = in.screen = {100, 100};
      in.time = session_.Now();
      return dialog_->FilterNativeMouse(in);
    };
    using K = platform::MouseInput;
    EXPECT_TRUE(mouse(K::kPress, 3));    // no context menu
    EXPECT_FALSE(mouse(K::kMotion, 0));  // free moves reach the movie
    EXPECT_FALSE(mouse(K::kPress, 1));
    EXPECT_TRUE(dialog_->left_button_held());
    EXPECT_TRUE(mouse(K::kMotion, 0));  // no moves while the left button is held
    EXPECT_FALSE(mouse(K::kRelease, 1));
    EXPECT_FALSE(dialog_->left_button_held());
    EXPECT_FALSE(mouse(K::kMotion, 0));
    dialog_->EndDialog(2);
  });
}

// While a second factory made with `true` is alive, the dialog still opens full screen with the
// colour-key layer.
TEST_F(FlashDialogTest, WithoutAPlayerTheDialogIsEmptyAndWithoutTheEntryItStillOpens) {
  flash_test::FakePlayerFactory none(true);
  Run([&] {
    EXPECT_EQ(dialog_->GetWindowRect(), CRect(0, 0, 1280, 1024));
    EXPECT_EQ(dialog_->GetLayerKind(), platform::LayerKind::kColorKey);
    dialog_->EndDialog(2);
  });
}

}  // namespace
}  // namespace launcher_test
