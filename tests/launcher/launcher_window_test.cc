// The launcher window pair on the display-free backend: placement, the
// companion following, layered rendering, keys, the game marker, F5, the
// close question, minimising, auto-start with and without a tray.

#include <gtest/gtest.h>

#include "app/package_loaders.h"
#include "launcher/launcher_standard_dlg.h"
#include "launcher/launcher_translucent_dlg.h"
#include "launcher/window_metrics.h"
#include "platform/headless/session.h"
#include "platform/keys.h"
#include "tests/launcher/launcher_fixture.h"

namespace launcher_test {
namespace {

using launcher::CLauncherStandardDlg;
using launcher::CLauncherTranslucentDlg;
using platform::CDialog;
using platform::CPoint;
using platform::CSize;

// CentredOrigin halves the spare room with integer division, which truncates toward zero, and adds
// the work area's origin. Odd row: outer size 407 by 330, so x = (1280−407)/2 = 436 and y = 30 +
// (994−330)/2 = 362. Larger row: (480−729)/2 = −124.
TEST(WindowMetrics, CentringTable) {
  struct Case {
    CRect work;
    CSize client;
    CPoint expected;
  };
  // Outer size = client + 6 wide, + 29 high (caption 23, frame 3 each side).
  const Case cases[] = {
      {{0, 0, 1280, 984}, {400, 300}, {437, 327}},     // (1280-406)/2, (984-329)/2
      {{0, 30, 1280, 1024}, {401, 301}, {436, 362}},   // odd sizes truncate
      {{100, 0, 900, 600}, {800, 600}, {97, -14}},     // taller than the work area
      {{0, 0, 640, 480}, {1000, 700}, {-183, -124}},   // larger: toward zero
      {{-1280, 0, 0, 1024}, {400, 300}, {-843, 347}},  // work area left of the origin
  };
  for (const Case& c : cases) {
    // The client size goes through OuterSizeForClient first, so centring uses the framed size.
    const CPoint origin = launcher::CentredOrigin(c.work, launcher::OuterSizeForClient(c.client));
    EXPECT_EQ(origin, c.expected) << c.client.cx << "x" << c.client.cy;
  }
}

// Load builds the package, host and dialog, decoding the skin from the package's own main1.png.
// views_ is declared before dialog_, so its factory outlives every view the dialog makes.
class LauncherWindowTest : public ::testing::Test {
 protected:
  void Load(const std::string& settings, const std::string& leave_out = {}) {
    package_ = MakePackage(settings, leave_out);
    ASSERT_TRUE(package_);
    host_ = std::make_unique<FakeHost>(package_->config);
    platform::CBitmap skin;
    ASSERT_TRUE(app::LoadPictureEntry(package_->config, "config/main1.png", skin));
    dialog_ = std::make_unique<CLauncherTranslucentDlg>(*host_, std::move(skin));
  }
  // Runs the launcher modally with `script` inside its loop.
  int Run(std::function<void()> script) {
    // Only the translucent dialog runs the script; the companion's own modal entry, if any, does
    // not.
    session_.backend().SetModalScript([this, script](CDialog& d) {
      if (&d == dialog_.get()) script();
    });
    return dialog_->DoModal();
  }
  // GetCompanion's result is taken to be the standard dialog by a static_cast.
  CLauncherStandardDlg& companion() {
    return *static_cast<CLauncherStandardDlg*>(dialog_->GetCompanion());
  }
  // Views are indexed in creation order: with link 5 added, 0 is link 1's area and 1 is link 5's.
  ViewLog& view(size_t i = 0) { return views_[i]; }

  platform::headless::Session session_;
  FakeViews views_;
  std::unique_ptr<Package> package_;
  std::unique_ptr<FakeHost> host_;
  std::unique_ptr<CLauncherTranslucentDlg> dialog_;
};

// The first CentringTable row gives 437, 327. The companion gets the same rectangle, a green
// colour key and the same "title V version" text. Links 2 to 4 become buttons 201 to 203, and the
// html area gets id 150.
TEST_F(LauncherWindowTest, OpensCentredWithItsCompanionOverItAndBuildsTheControls) {
  Load(Settings("#go#"));
  Run([&] {
    const CRect rect = dialog_->GetWindowRect();
    EXPECT_EQ(rect, CRect::FromXYWH(437, 327, kSkinWidth, kSkinHeight));
    EXPECT_EQ(companion().GetWindowRect(), rect);
    EXPECT_EQ(dialog_->GetLayerKind(), platform::LayerKind::kPerPixelAlpha);
    EXPECT_EQ(dialog_->GetRenderCount(), 1);
    EXPECT_EQ(companion().GetLayerKind(), platform::LayerKind::kColorKey);
    EXPECT_EQ(companion().GetColorKey(), RGB(0, 255, 0));
    EXPECT_EQ(dialog_->GetWindowText(), "Star V1.2");
    EXPECT_EQ(companion().GetWindowText(), "Star V1.2");
    EXPECT_TRUE(session_.Find(*dialog_)->visible);
    EXPECT_TRUE(session_.Find(companion())->visible);

    // Buttons take their normal image's size, whatever width/height say.
    const auto& buttons = companion().buttons();
    ASSERT_EQ(buttons.size(), 3u);
    // 18 by 16 is link 2's image size (2×4+10), not the configured 99 by 99.
    EXPECT_EQ(buttons[0]->GetRect(), CRect::FromXYWH(330, 10, 18, 16));
    EXPECT_EQ(buttons[0]->GetDlgCtrlID(), 201);
    EXPECT_EQ(buttons[0]->GetLinkUrl(), "http://site.test/");
    EXPECT_EQ(buttons[1]->GetDlgCtrlID(), 202);
    EXPECT_EQ(buttons[2]->GetDlgCtrlID(), 203);
    EXPECT_EQ(buttons[2]->GetRect(), CRect::FromXYWH(370, 260, 26, 16));

    // The html area: hidden until its first document, about:blank first.
    ASSERT_EQ(companion().html_areas().size(), 1u);
    const auto& area = *companion().html_areas()[0];
    EXPECT_EQ(area.GetDlgCtrlID(), 150);
    EXPECT_FALSE(area.IsWindowVisible());
    EXPECT_EQ(view().navigations,
              (std::vector<std::string>{"about:blank", "http://portal.test/news"}));
    EXPECT_FALSE(view().scroll_bars);
    EXPECT_TRUE(view().silent);
    // x=20, y=40, width 300, height 200 become left, top, right, bottom 20, 40, 320, 240.
    EXPECT_EQ(view().geometry, CRect(20, 40, 320, 240));

    // Transparent skin corners are not part of the window; the key colour
    // of the companion shows nothing, its buttons do.
    const auto input = dialog_->InputArea(dialog_->GetLayeredSurface());
    ASSERT_TRUE(input.has_value());
    auto covers = [](const std::vector<CRect>& area, CPoint p) {
      for (const CRect& r : area)
        if (r.PtInRect(p)) return true;
      return false;
    };
    EXPECT_FALSE(covers(*input, {2, 2}));
    EXPECT_TRUE(covers(*input, {kCorner + 1, 2}));
    const platform::CBitmap shown = session_.Render(companion());
    EXPECT_EQ(shown.GetPixel(5, 5) >> 24, 0u);        // key colour: invisible
    EXPECT_EQ(shown.GetPixel(335, 15) >> 24, 0xFFu);  // a button
    dialog_->EndDialog(2);
  });
  // Destroying the window closes the companion's window too.
  EXPECT_FALSE(companion().IsWindow());
}

// Each user move or resize is copied to the companion without re-rendering. A left press on the
// skin starts a "move" drag; after EnableDrag(false), a press adds none.
TEST_F(LauncherWindowTest, CompanionFollowsMovesAndSizesAndPressesOnTheSkinDrag) {
  Load(Settings("#go#"));
  Run([&] {
    session_.UserConfigure(*dialog_, CRect::FromXYWH(50, 60, kSkinWidth, kSkinHeight));
    EXPECT_EQ(companion().GetWindowRect(), CRect::FromXYWH(50, 60, kSkinWidth, kSkinHeight));
    session_.UserConfigure(*dialog_, CRect::FromXYWH(50, 60, 500, 350));
    EXPECT_EQ(companion().GetWindowRect(), CRect::FromXYWH(50, 60, 500, 350));
    // No re-render for moves.
    EXPECT_EQ(dialog_->GetRenderCount(), 1);

    session_.LButtonDown(*dialog_, {200, 20});
    EXPECT_EQ(session_.Find(*dialog_)->drags, std::vector<std::string>{"move"});
    dialog_->EnableDrag(false);
    session_.LButtonDown(*dialog_, {200, 20});
    EXPECT_EQ(session_.Find(*dialog_)->drags.size(), 1u);
    dialog_->EndDialog(2);
  });
}

// Return and Escape leave both windows open. DispatchKey returns true when it swallows a key: F1
// to F12 always, and 'A' only with Shift or Control.
TEST_F(LauncherWindowTest, KeysNeverCloseThePairAndFunctionAndModifiedKeysAreSwallowed) {
  Load(Settings("#go#"));
  Run([&] {
    for (CDialog* d : {static_cast<CDialog*>(dialog_.get()), static_cast<CDialog*>(&companion())}) {
      session_.PressKey(*d, platform::kVkReturn);
      session_.PressKey(*d, platform::kVkEscape);
    }
    EXPECT_TRUE(dialog_->IsWindow());
    EXPECT_TRUE(companion().IsWindow());

    platform::KeyInput key;
    for (unsigned vk = platform::kVkF1; vk <= platform::kVkF12; ++vk) {
      key.vk = vk;
      EXPECT_TRUE(dialog_->DispatchKey(key)) << vk;
    }
    key.vk = 'A';
    EXPECT_FALSE(dialog_->DispatchKey(key));
    key.shift = true;
    EXPECT_TRUE(dialog_->DispatchKey(key));
    key.shift = false;
    key.control = true;
    EXPECT_TRUE(dialog_->DispatchKey(key));
    dialog_->EndDialog(2);
  });
}

// The first completed document, even about:blank, shows the area and its view. With the empty
// marker, an http address enters the game with the full address, but about:blank does not.
TEST_F(LauncherWindowTest, FirstDocumentShowsThePageAndNeverStartsTheGame) {
  Load(Settings(""));  // an empty marker is in every address
  Run([&] {
    view().events.document_complete("about:blank");
    EXPECT_TRUE(companion().first_page_shown());
    EXPECT_TRUE(companion().html_areas()[0]->IsWindowVisible());
    EXPECT_TRUE(view().visible);
    EXPECT_EQ(host_->games, 0);
    // about:blank is not a web address: never handed to the game.
    view().events.before_navigate("about:blank");
    EXPECT_EQ(host_->games, 0);
    view().events.before_navigate("http://portal.test/news");
    EXPECT_EQ(host_->games, 1);
    EXPECT_EQ(host_->game_address, "http://portal.test/news");
  });
}

// A marker at the start is stripped from the handed address ("#go#"); a marker inside the path
// hands over the whole address. Non-http(s) addresses are refused whatever the marker, and the
// scheme test ignores case ("HTTPS").
TEST_F(LauncherWindowTest, MarkerTable) {
  struct Case {
    const char* marker;
    const char* address;
    const char* handed_over;  // null: the game is not entered
  };
  const Case cases[] = {
      {"#go#", "#go#http://game.test/start?s=1", "http://game.test/start?s=1"},
      {"startgame", "http://game.test/startgame?s=1", "http://game.test/startgame?s=1"},
      {"startgame", "http://game.test/news", nullptr},
      {"game:", "game:file:///etc/passwd", nullptr},  // not a web address
      {"game:", "game:javascript:alert(1)", nullptr},
      {"startgame", "ftp://game.test/startgame", nullptr},
      {"#go#", "#go#HTTPS://game.test/", "HTTPS://game.test/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The old logs are cleared so that view() refers to the new dialog's first view.
    views_.logs.clear();
    Load(Settings(c.marker));
    Run([&] {
      view().events.document_complete("about:blank");
      view().events.before_navigate(c.address);
      // Rows that enter the game leave ending the loop to the game entry.
      if (host_->games == 0) dialog_->EndDialog(2);
    });
    EXPECT_EQ(host_->games, c.handed_over ? 1 : 0);
    if (c.handed_over) {
      EXPECT_EQ(host_->game_address, c.handed_over);
    }
  }
}

// The hook checks, at the moment of entry, that the main window is hidden, the companion destroyed
// and the view gone. After Run, direct calls for control 150 neither enter again nor change the
// handed address.
TEST_F(LauncherWindowTest, GameIsEnteredOnceClosingThePairFirst) {
  Load(Settings("startgame"));
  bool pair_hidden_in_game = false;
  Run([&] {
    host_->on_enter_game = [&] {
      pair_hidden_in_game =
          !session_.Find(*dialog_)->visible && !companion().IsWindow() && !view().alive;
    };
    view().events.document_complete("about:blank");
    view().events.before_navigate("http://game.test/startgame?a=1");
  });
  EXPECT_TRUE(pair_hidden_in_game);
  EXPECT_EQ(host_->games, 1);
  // The completion of the same navigation (the view is gone; the control
  // would deliver nothing) and a late event cannot enter again.
  companion().OnDocumentComplete(150, "http://game.test/startgame?a=1");
  companion().OnBeforeNavigate(150, "http://game.test/startgame?b=2");
  EXPECT_EQ(host_->games, 1);
  EXPECT_EQ(host_->game_address, "http://game.test/startgame?a=1");
}

// Link 5 becomes a second area with id 151. The marker in area 151's documents or navigations is
// ignored. A completed marker document in the first area enters the game, and that area is already
// hidden by then.
TEST_F(LauncherWindowTest, DocumentCompleteWithTheMarkerHidesTheAreasAndOnlyTheFirstAreaCounts) {
  Load(Settings("startgame",
                "[link5]\ntype=4\nx=20\ny=250\nwidth=100\nheight=30\nurl=http://ads.test/\n", 5));
  bool area_hidden = false;
  Run([&] {
    ASSERT_EQ(companion().html_areas().size(), 2u);
    EXPECT_EQ(companion().html_areas()[1]->GetDlgCtrlID(), 151);
    view().events.document_complete("about:blank");
    EXPECT_TRUE(view(1).visible);  // every area shows with the first page
    view(1).events.document_complete("about:blank");
    view(1).events.document_complete("http://ads.test/startgame");
    view(1).events.before_navigate("http://ads.test/startgame");
    EXPECT_EQ(host_->games, 0);
    host_->on_enter_game = [&] { area_hidden = !companion().html_areas()[0]->IsWindowVisible(); };
    view().events.document_complete("http://game.test/startgame");
  });
  EXPECT_EQ(host_->games, 1);
  EXPECT_TRUE(area_hidden);
}

// F5 navigates every area to every configured page, in link order, and keeps the pair open.
TEST_F(LauncherWindowTest, F5ReloadsEveryAreaWithEachConfiguredPage) {
  Load(Settings("startgame",
                "[link5]\ntype=4\nx=20\ny=250\nwidth=100\nheight=30\nurl=http://ads.test/\n", 5));
  Run([&] {
    view(0).navigations.clear();
    view(1).navigations.clear();
    session_.PressKey(companion(), platform::kVkF5);
    const std::vector<std::string> both{"http://portal.test/news", "http://ads.test/"};
    EXPECT_EQ(view(0).navigations, both);
    EXPECT_EQ(view(1).navigations, both);
    EXPECT_TRUE(companion().IsWindow());
    dialog_->EndDialog(2);
  });
}

// Controls are built in link order and building stops at link 3's missing pressed image. An error
// box is then shown.
TEST_F(LauncherWindowTest, MissingButtonImageStopsBuilding) {
  Load(Settings("#go#"), "config/3_d.png");
  Run([&] {
    // Link 2 was built; link 3 has no pressed image; link 4 gets nothing.
    ASSERT_EQ(companion().buttons().size(), 1u);
    EXPECT_EQ(companion().buttons()[0]->GetDlgCtrlID(), 201);
    EXPECT_EQ(companion().html_areas().size(), 1u);  // link 1 came before
    dialog_->EndDialog(2);
  });
  ASSERT_FALSE(session_.boxes().empty());
  EXPECT_EQ(session_.boxes().back().text, "读取图片失败");
}

// Link 1's area comes first and cannot be made, so no button is built after it.
TEST_F(LauncherWindowTest, HtmlAreaThatCannotBeMadeStopsBuilding) {
  views_.FailAfter(0);
  Load(Settings("#go#"));
  Run([&] {
    EXPECT_TRUE(companion().buttons().empty());
    dialog_->EndDialog(2);
  });
}

// Command 203 (link 4) asks the question, with closeMsg as its text and initname as its caption.
// Cancel keeps the pair open, and OK closes it with DoModal returning the Cancel command. Command
// 202 iconises both windows, and restoring the main window restores the companion.
TEST_F(LauncherWindowTest, CloseQuestionAndMinimise) {
  Load(Settings("#go#"));
  session_.AnswerBoxesWith(platform::kIdCancel);
  const int result = Run([&] {
    companion().SendCommand(203);
    ASSERT_EQ(session_.boxes().size(), 1u);
    EXPECT_EQ(session_.boxes()[0].text, "Leave?");
    EXPECT_EQ(session_.boxes()[0].caption, "Star Launcher");
    EXPECT_EQ(session_.boxes()[0].flags, 0x3101u);
    EXPECT_TRUE(dialog_->IsWindow());

    companion().SendCommand(202);
    EXPECT_TRUE(dialog_->IsIconic());
    EXPECT_TRUE(companion().IsIconic());
    session_.UserRestore(*dialog_);
    EXPECT_FALSE(companion().IsIconic());

    session_.AnswerBoxesWith(platform::kIdOk);
    companion().SendCommand(203);
    EXPECT_FALSE(companion().IsWindow());
  });
  EXPECT_EQ(result, platform::kIdCancelCommand);
  EXPECT_EQ(host_->games, 0);
}

// With autorun 1, both windows stay hidden and a tray icon appears with notifyTitle as its tip.
// The session knows no icon 127, so it returns −1. A right click on icon 128 offers only
// notifyCloseTitle. A left click shows both windows, clears autorun and removes the icon.
TEST_F(LauncherWindowTest, AutoStartShowsNeitherWindowUntilTheTrayIconIsClicked) {
  Load(Settings("#go#"));
  host_->autorun = 1;
  Run([&] {
    EXPECT_FALSE(session_.Find(*dialog_)->visible);
    EXPECT_FALSE(session_.Find(companion())->visible);
    EXPECT_TRUE(companion().tray_icon_shown());
    EXPECT_EQ(session_.backend().tray().begin()->second.tip, "Star tray");
    EXPECT_EQ(session_.TrayEvent(127, platform::kWmLButtonUp), -1);  // no such icon
    EXPECT_EQ(companion().OnTrayNotify(127, platform::kWmLButtonUp), 1);
    // Right click offers only the close item.
    session_.TrayEvent(128, platform::kWmRButtonUp);
    ASSERT_EQ(session_.backend().menus().size(), 1u);
    ASSERT_EQ(session_.backend().menus()[0].items.size(), 1u);
    EXPECT_EQ(session_.backend().menus()[0].items[0].text, "Quit");
    EXPECT_FALSE(session_.Find(*dialog_)->visible);

    EXPECT_EQ(session_.TrayEvent(128, platform::kWmLButtonUp), 0);
    EXPECT_EQ(host_->autorun, 0);
    EXPECT_TRUE(session_.Find(*dialog_)->visible);
    EXPECT_TRUE(session_.Find(companion())->visible);
    EXPECT_TRUE(session_.backend().tray().empty());
    dialog_->EndDialog(2);
  });
}

// The menu answer 2 picks the close item, which ends DoModal with the Cancel command and removes
// the tray icon.
TEST_F(LauncherWindowTest, TrayMenuCloseEndsThePair) {
  Load(Settings("#go#"));
  host_->autorun = 1;
  session_.backend().SetMenuAnswer([](const platform::headless::MenuRecord&) { return 2; });
  const int result = Run([&] { session_.TrayEvent(128, platform::kWmRButtonUp); });
  EXPECT_EQ(result, platform::kIdCancelCommand);
  EXPECT_TRUE(session_.backend().tray().empty());
}

// A widget that draws one pixel and counts how often it was drawn.
class DotWidget : public launcher::RenderWidget {
 public:
  void Draw(platform::CDC& dc) override {
    ++draws;
    dc.FillSolidRect(CRect(0, 0, 1, 1), RGB(255, 0, 0));
  }
  void Poke() { RequestRender(); }
  int draws = 0;
};

// Outside a batch, a request renders at once. Inside a batch, requests wait. BeginBatch while a
// batch is open renders and opens a new batch. EndBatch of an open batch renders even with nothing
// requested, while EndBatch with no open batch does nothing.
TEST_F(LauncherWindowTest, BatchesRenderOnce) {
  Load(Settings("#go#"));
  DotWidget dot;
  Run([&] {
    dialog_->AttachWidget(&dot);
    const int base = dialog_->GetRenderCount();
    dialog_->EndBatch();  // without a batch: nothing
    EXPECT_EQ(dialog_->GetRenderCount(), base);
    dot.Poke();
    EXPECT_EQ(dialog_->GetRenderCount(), base + 1);
    // Opaque red in ARGB, drawn over the skin's transparent corner.
    EXPECT_EQ(dialog_->GetLayeredSurface().GetPixel(0, 0), 0xFFFF0000u);

    dialog_->BeginBatch();
    dot.Poke();
    dot.Poke();
    EXPECT_EQ(dialog_->GetRenderCount(), base + 1);
    dialog_->BeginBatch();  // closes the open one with a render
    EXPECT_EQ(dialog_->GetRenderCount(), base + 2);
    dialog_->EndBatch();
    EXPECT_EQ(dialog_->GetRenderCount(), base + 3);

    dot.SetVisible(false);
    // Once the widget is hidden, pixel (0,0) shows the skin again, which is the transparent
    // corner.
    EXPECT_EQ(dialog_->GetLayeredSurface().GetPixel(0, 0), 0u);  // a transparent corner
    const int draws = dot.draws;
    dialog_->DetachWidget(&dot);
    EXPECT_EQ(dot.GetListener(), nullptr);
    dot.Poke();
    // Detaching cleared the listener, so Poke no longer causes a draw.
    EXPECT_EQ(dot.draws, draws);
    dialog_->EndDialog(2);
  });
}

}  // namespace
}  // namespace launcher_test
