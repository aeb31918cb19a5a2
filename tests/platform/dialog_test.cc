// Dialog life cycle, input routing, timers, hit testing, controls, tray, hot
// keys and menus on the display-free backend.

#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/button.h"
#include "platform/headless/session.h"
#include "platform/keys.h"
#include "platform/progress_ctrl.h"
#include "platform/shape.h"

namespace platform {
namespace {

using headless::MenuRecord;
using headless::Session;
using headless::WindowRecord;

// A dialog that writes its handler calls into a log.
class LogDialog : public CDialog {
 public:
  // Handler calls in the order they arrive. Several tests pick entries by position or slice off
  // the front and back, so an extra entry before the ones they check would shift their
  // expectations.
  std::vector<std::string> log;
  // When set, this replaces the base class's pre-translation entirely. Its return value decides
  // whether the message is consumed, and the base dialog keys only apply if the hook calls the
  // base itself.
  bool (*pre)(LogDialog&, Message&) = nullptr;
  // Ends the modal run from inside OnInitDialog with result 7, before the window is shown.
  bool end_in_init = false;
  // Clears the show flag on every proposed position change, so a request to show leaves the window
  // hidden.
  bool veto_show = false;

  bool OnInitDialog() override {
    log.push_back("init");
    if (end_in_init) EndDialog(7);
    return true;
  }
  void OnOK() override {
    log.push_back("ok");
    // Calling the base keeps the default. In a modal run, DoModal then returns kIdOkCommand.
    CDialog::OnOK();
  }
  void OnCancel() override {
    log.push_back("cancel");
    // Calling the base keeps the default: a modal run returns kIdCancelCommand, and a modeless
    // dialog is destroyed.
    CDialog::OnCancel();
  }
  bool OnCommand(int id) override {
    log.push_back("command " + std::to_string(id));
    return CDialog::OnCommand(id);
  }
  void OnDestroy() override { log.push_back("destroy"); }
  void OnTimer(unsigned id) override { log.push_back("timer " + std::to_string(id)); }
  void OnShowWindow(bool show) override { log.push_back(show ? "shown" : "hidden"); }
  void OnWindowPosChanging(WindowPosChange& change) override {
    // Only a change that would show the window is altered; hides and plain moves pass through
    // untouched.
    if (veto_show && change.show) change.show = false;
  }
  void OnKeyDown(unsigned vk, unsigned, unsigned) override {
    log.push_back("key " + std::to_string(vk));
  }
  void OnLButtonDown(unsigned, CPoint p) override {
    log.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void OnLButtonDblClk(unsigned, CPoint) override { log.push_back("dblclk"); }
  void OnMove(int x, int y) override {
    log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void OnSize(unsigned type, int cx, int cy) override {
    log.push_back("size " + std::to_string(type) + " " + std::to_string(cx) + "x" +
                  std::to_string(cy));
  }
  bool PreTranslateMessage(Message& msg) override {
    // Logged before the hook runs, so keys the hook consumes still appear in the log.
    if (msg.message == kWmKeyDown) log.push_back("pre key " + std::to_string(msg.key));
    if (pre) return pre(*this, msg);
    // Without a hook the base decides, which is where Escape and Return become Cancel and OK in
    // the close test.
    return CDialog::PreTranslateMessage(msg);
  }
};

class DialogTest : public ::testing::Test {
 protected:
  // Each test gets a fresh headless session; window records, input injection, the clock and the
  // backend's records all go through it.
  Session session_;
};

TEST_F(DialogTest, ModalRunInitShowScriptEndDestroy) {
  LogDialog dlg;
  dlg.SetWindowText("Update");
  dlg.MoveWindow(CRect::FromXYWH(100, 50, 200, 120));
  // The script runs inside the modal loop after the window is up. Here it checks the backend's
  // copy of the window before ending the run with 42.
  session_.backend().SetModalScript([&](CDialog& running) {
    EXPECT_EQ(&running, &dlg);
    WindowRecord* rec = session_.Find(dlg);
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(rec->visible);
    EXPECT_EQ(rec->title, "Update");
    EXPECT_EQ(rec->rect, CRect::FromXYWH(100, 50, 200, 120));
    dlg.EndDialog(42);
  });
  EXPECT_EQ(dlg.DoModal(), 42);
  // Init comes before the show, and destroy follows EndDialog before DoModal returns.
  EXPECT_EQ(dlg.log, (std::vector<std::string>{"init", "shown", "destroy"}));
  EXPECT_FALSE(dlg.IsWindow());
  // The record outlives the window with alive cleared, so it can still be inspected after
  // destruction.
  EXPECT_FALSE(session_.Find(dlg)->alive);
}

TEST_F(DialogTest, EndDialogDuringInitNeverShows) {
  LogDialog dlg;
  dlg.end_in_init = true;
  // show_count of 0 proves the window was never shown, not merely hidden afterwards.
  EXPECT_EQ(dlg.DoModal(), 7);
  EXPECT_EQ(session_.Find(dlg)->show_count, 0);
}

TEST_F(DialogTest, ShowVetoKeepsWindowHidden) {
  LogDialog dlg;
  dlg.veto_show = true;
  session_.backend().SetModalScript([&](CDialog&) {
    // The dialog and the backend both report hidden, so the veto took effect before the show
    // reached the backend.
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_FALSE(session_.Find(dlg)->visible);
    dlg.EndDialog(1);
  });
  EXPECT_EQ(dlg.DoModal(), 1);
}

TEST_F(DialogTest, ModalLoopWithNothingToDoGivesUp) {
  LogDialog dlg;
  EXPECT_EQ(dlg.DoModal(), -1);  // no script, no timer: it could never end
}

TEST_F(DialogTest, CloseRequestAndEscapeCancelEnterOk) {
  // Each case closes the dialog one way from inside the modal script and names the handler that
  // must appear in the log.
  struct Case {
    void (*act)(Session&, LogDialog&);
    int result;
    const char* handler;
  } cases[] = {
      {[](Session& s, LogDialog& d) { s.CloseRequest(d); }, kIdCancelCommand, "cancel"},
      {[](Session& s, LogDialog& d) { s.PressKey(d, kVkEscape); }, kIdCancelCommand, "cancel"},
      {[](Session& s, LogDialog& d) { s.PressKey(d, kVkReturn); }, kIdOkCommand, "ok"},
  };
  for (const Case& c : cases) {
    LogDialog dlg;
    // The script captures c and dlg by reference and is replaced on each pass, so every case runs
    // against its own dialog.
    session_.backend().SetModalScript([&](CDialog&) { c.act(session_, dlg); });
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_NE(std::find(dlg.log.begin(), dlg.log.end(), c.handler), dlg.log.end());
  }
}

TEST_F(DialogTest, TimersByIdFireInTheModalLoop) {
  LogDialog dlg;
  session_.backend().SetModalScript([&](CDialog&) {
    ASSERT_TRUE(dlg.SetTimer(100, 1000));
    ASSERT_TRUE(dlg.SetTimer(102, 400));
    session_.AdvanceTime(1000);  // 102 at 400, 800; 100 at 1000
    EXPECT_TRUE(dlg.KillTimer(102));
    EXPECT_FALSE(dlg.KillTimer(102));
    ASSERT_TRUE(dlg.SetTimer(100, 300));  // same id: restarted with the new period
    // After the restart, a period of 300 over 600 ms gives ticks at 300 and 600. Timer 100
    // therefore fires three times in all, and 102, already killed, adds nothing.
    session_.AdvanceTime(600);
    dlg.EndDialog(1);
  });
  dlg.DoModal();
  // Skips "init" and "shown" at the front and "destroy" at the back, leaving only the timer
  // entries.
  const std::vector<std::string> timers(dlg.log.begin() + 2, dlg.log.end() - 1);
  EXPECT_EQ(timers, (std::vector<std::string>{"timer 102", "timer 102", "timer 100", "timer 100",
                                              "timer 100"}));
  EXPECT_EQ(session_.backend().ActiveTimerCount(), 0u);  // destroyed with the window
}

TEST_F(DialogTest, ATimerCanEndTheModalRun) {
  struct Ticker : LogDialog {
    int ticks = 0;
    // The timer is the only thing that can end this run; without it, DoModal would give up with
    // -1.
    bool OnInitDialog() override { return SetTimer(100, 1000); }
    void OnTimer(unsigned id) override {
      // Only id 100 counts, and the third tick ends the run with 5.
      if (id == 100 && ++ticks == 3) EndDialog(5);
    }
  } dlg;
  const uint32_t start = session_.Now();
  EXPECT_EQ(dlg.DoModal(), 5);
  EXPECT_EQ(session_.Now() - start, 3000u);  // the loop jumped to each tick
}

TEST_F(DialogTest, PreTranslateSeesKeysBeforeTheFocusedControl) {
  // Records the keys that reach this child through the ordinary key-down path.
  struct KeyChild : CWnd {
    std::vector<unsigned>* keys;
    void OnKeyDown(unsigned vk, unsigned, unsigned) override { keys->push_back(vk); }
  };
  LogDialog dlg;
  // Enter and Escape are passed on without the dialog keys; F5 is eaten.
  dlg.pre = [](LogDialog& d, Message& msg) {
    // Messages other than key presses still get the dialog's default treatment.
    if (msg.message != kWmKeyDown) return d.CDialog::PreTranslateMessage(msg);
    // Returning false lets the key continue to the focused child instead of becoming OK or Cancel.
    if (msg.key == kVkReturn || msg.key == kVkEscape) return false;
    // True consumes F5, so the child never sees it; every other key returns false and goes on to
    // the child.
    return msg.key == kVkF5;
  };
  ASSERT_TRUE(dlg.Create());
  std::vector<unsigned> child_keys;
  KeyChild child;
  child.keys = &child_keys;
  ASSERT_TRUE(child.Create(&dlg, CRect(0, 0, 10, 10), 300));
  child.SetFocus();
  // All four presses are aimed at the dialog; focus makes the child the receiver of those that are
  // not consumed.
  for (unsigned vk : {kVkReturn, kVkEscape, kVkF5, unsigned{'A'}}) session_.PressKey(dlg, vk);
  EXPECT_EQ(child_keys, (std::vector<unsigned>{kVkReturn, kVkEscape, 'A'}));
  EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "ok"), 0);
  EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "cancel"), 0);
  EXPECT_EQ(dlg.log.front(), "init");
  // The first press, Return (13), is logged by the dialog's hook, so pre-translation saw it before
  // the child did.
  EXPECT_EQ(dlg.log[2], "pre key 13");
  EXPECT_TRUE(dlg.IsWindow());
}

// A self-drawn frame: 5-pixel borders, a 20-pixel caption without a top edge.
class FrameDialog : public CDialog {
 public:
  // Checks run in order, so corners win over edges and borders win over the caption band. This
  // never returns kHtTop, kHtTopRight or kHtBottomLeft: the top-right corner comes out as
  // kHtRight, the bottom-left as kHtLeft, and the top edge as caption.
  int OnNcHitTest(CPoint screen) override {
    const CRect r = GetWindowRect();
    const int b = 5;
    if (screen.x < r.left + b && screen.y < r.top + b) return kHtTopLeft;
    if (screen.x >= r.right - b && screen.y >= r.bottom - b) return kHtBottomRight;
    if (screen.x < r.left + b) return kHtLeft;
    if (screen.x >= r.right - b) return kHtRight;
    if (screen.y >= r.bottom - b) return kHtBottom;
    if (screen.y < r.top + 20) return kHtCaption;
    return kHtClient;
  }
  void OnLButtonDown(unsigned, CPoint) override { ++client_presses; }
  // Counts only presses that the hit test sent to the client area.
  int client_presses = 0;
};

TEST(HitZones, DragKindAndCursorPerZone) {
  struct Case {
    int zone;
    DragKind drag;
    CursorKind cursor;
  } cases[] = {
      {kHtClient, {}, CursorKind::kArrow},
      {kHtNowhere, {}, CursorKind::kArrow},
      {kHtCaption, {DragKind::kMove}, CursorKind::kArrow},
      {kHtLeft, {DragKind::kResize, ResizeEdge::kLeft}, CursorKind::kSizeWE},
      {kHtRight, {DragKind::kResize, ResizeEdge::kRight}, CursorKind::kSizeWE},
      {kHtTop, {DragKind::kResize, ResizeEdge::kTop}, CursorKind::kSizeNS},
      {kHtTopLeft, {DragKind::kResize, ResizeEdge::kTopLeft}, CursorKind::kSizeNWSE},
      {kHtTopRight, {DragKind::kResize, ResizeEdge::kTopRight}, CursorKind::kSizeNESW},
      {kHtBottom, {DragKind::kResize, ResizeEdge::kBottom}, CursorKind::kSizeNS},
      {kHtBottomLeft, {DragKind::kResize, ResizeEdge::kBottomLeft}, CursorKind::kSizeNESW},
      {kHtBottomRight, {DragKind::kResize, ResizeEdge::kBottomRight}, CursorKind::kSizeNWSE},
  };
  // Each zone maps to both a drag and a cursor; client and nowhere give an empty drag and the
  // arrow.
  for (const Case& c : cases) {
    EXPECT_EQ(DragForHitZone(c.zone), c.drag) << c.zone;
    EXPECT_EQ(CursorForHitZone(c.zone), c.cursor) << c.zone;
  }
}

TEST_F(DialogTest, PressesInFrameZonesStartDragsAndSetCursors) {
  FrameDialog dlg;
  dlg.MoveWindow(CRect::FromXYWH(100, 100, 300, 200));
  ASSERT_TRUE(dlg.Create());
  WindowRecord* rec = session_.Find(dlg);
  // Points are relative to the window's top-left at (100,100). Here {2,100} is screen (102,200),
  // inside the 5-pixel left border, giving kHtLeft and the horizontal sizing cursor.
  session_.MouseMove(dlg, {2, 100});
  EXPECT_EQ(rec->cursor, CursorKind::kSizeWE);
  session_.LButtonDown(dlg, {2, 100});
  // Screen (398,298) is within 5 pixels of both the right and bottom edges, so the bottom-right
  // corner check matches first.
  session_.MouseMove(dlg, {298, 198});
  EXPECT_EQ(rec->cursor, CursorKind::kSizeNWSE);
  session_.LButtonDown(dlg, {298, 198});
  session_.MouseMove(dlg, {150, 10});
  EXPECT_EQ(rec->cursor, CursorKind::kArrow);
  // Screen (250,110) is below the 5-pixel border but above the 20-pixel caption line, starting a
  // move. The next press, at screen (250,200), is client and only bumps client_presses.
  session_.LButtonDown(dlg, {150, 10});
  session_.LButtonDown(dlg, {150, 100});
  // Resize drags are recorded with a number per edge: 1 for the left press and 8 for the
  // bottom-right one.
  EXPECT_EQ(rec->drags, (std::vector<std::string>{"resize 1", "resize 8", "move"}));
  EXPECT_EQ(dlg.client_presses, 1);
}

TEST_F(DialogTest, ResizeDragProposalCanBeCorrected) {
  struct MinDialog : LogDialog {
    // Widens any proposal narrower than 200 by moving the right edge, leaving the left edge fixed.
    void OnSizing(ResizeEdge, CRect& r) override {
      if (r.Width() < 200) r.right = r.left + 200;
    }
    // Reported to the backend at creation, where it shows up as the record's min_size.
    void OnGetMinMaxInfo(MinMaxInfo& info) override { info.min_track_size = {200, 100}; }
  } dlg;
  dlg.MoveWindow(CRect::FromXYWH(0, 0, 400, 300));
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(session_.Find(dlg)->min_size, CSize(200, 100));
  // The user drags the right edge down to 150 wide. OnSizing raises that to 200, and both the
  // dialog and the backend end at 200×300.
  session_.UserConfigure(dlg, CRect::FromXYWH(0, 0, 150, 300), ResizeEdge::kRight);
  EXPECT_EQ(dlg.GetWindowRect(), CRect::FromXYWH(0, 0, 200, 300));
  EXPECT_EQ(session_.Find(dlg)->rect, CRect::FromXYWH(0, 0, 200, 300));
  // With no edge given this is a plain move, which reaches OnMove as the last logged call.
  session_.UserConfigure(dlg, CRect::FromXYWH(30, 40, 200, 300));
  EXPECT_EQ(dlg.log.back(), "move 30,40");
}

TEST_F(DialogTest, DoubleClicksAreToldByTimeAndDistance) {
  LogDialog dlg;
  ASSERT_TRUE(dlg.Create());
  // Builds a raw press with its own timestamp, so the timing between presses is set exactly.
  auto press = [&](CPoint p, uint32_t t) {
    MouseInput in;
    in.kind = MouseInput::kPress;
    in.button = 1;
    in.point = p;
    // The screen point is derived from the window origin, so it agrees with the client point.
    in.screen = p + dlg.GetWindowRect().TopLeft();
    in.time = t;
    session_.Mouse(dlg, in);
  };
  press({10, 10}, 1000);
  press({12, 11}, 1300);  // double
  press({12, 11}, 1400);  // a third press starts over
  press({12, 11}, 2000);  // too late
  press({30, 11}, 2100);  // too far
  // The first two entries come from creation and are skipped. The press at 1300 is 300 ms and
  // (2,1) pixels from the first, so it pairs. The press at 1400 is close but follows a double. The
  // press at 2000 is 600 ms after 1400. The press at 2100 is 18 pixels to the right.
  EXPECT_EQ(
      std::vector<std::string>(dlg.log.begin() + 2, dlg.log.end()),
      (std::vector<std::string>{"down 10,10", "dblclk", "down 12,11", "down 12,11", "down 30,11"}));
}

TEST_F(DialogTest, WindowOperationsReachTheWindow) {
  LogDialog dlg;
  dlg.MoveWindow(CRect::FromXYWH(0, 0, 200, 100));
  ASSERT_TRUE(dlg.Create());
  WindowRecord* rec = session_.Find(dlg);
  dlg.CenterWindow();  // work area 1280×984
  // Centred in the work area: (1280−200)/2 = 540 and (984−100)/2 = 442.
  EXPECT_EQ(rec->rect, CRect::FromXYWH(540, 442, 200, 100));
  dlg.ShowWindow(kSwMinimize);
  EXPECT_TRUE(dlg.IsIconic());
  EXPECT_TRUE(rec->minimized);
  // The placement reports the minimized state as kSwShowMinimized, though it was entered with
  // kSwMinimize.
  EXPECT_EQ(dlg.GetWindowPlacement().show_cmd, kSwShowMinimized);
  session_.UserRestore(dlg);  // taskbar restore: reported as the restore command
  EXPECT_FALSE(dlg.IsIconic());
  EXPECT_FALSE(rec->minimized);
  // A kSwShowNormal placement moves and resizes the window; OnSize sees type 0 and the new 300×200
  // size.
  dlg.SetWindowPlacement({kSwShowNormal, CRect::FromXYWH(5, 6, 300, 200)});
  EXPECT_EQ(rec->rect, CRect::FromXYWH(5, 6, 300, 200));
  EXPECT_EQ(dlg.log.back(), "size 0 300x200");
  // Flashing sets the backend's urgent flag on the record.
  dlg.FlashWindow(true);
  EXPECT_TRUE(rec->urgent);
  dlg.ShowWindow(kSwHide);
  EXPECT_FALSE(rec->visible);
  EXPECT_EQ(dlg.log.back(), "hidden");
}

TEST_F(DialogTest, PostedCloseRequestSurvivesTheDialog) {
  auto dlg = std::make_unique<LogDialog>();
  ASSERT_TRUE(dlg->Create());
  // The request is queued rather than run, so it can outlive the dialog that posted it.
  dlg->PostCloseRequest();
  dlg.reset();
  EXPECT_EQ(session_.backend().RunPosted(), 1);  // ran, found nothing to close

  LogDialog other;
  ASSERT_TRUE(other.Create());
  other.PostCloseRequest();
  // This time the window still exists when the queue runs, so the request reaches OnCancel.
  session_.backend().RunPosted();
  EXPECT_FALSE(other.IsWindow());  // modeless: Cancel destroys it
  EXPECT_EQ(other.log.back(), "destroy");
}

// ---- controls ----

class ButtonDialog : public LogDialog {
 public:
  // A member, so the control's object lives as long as the dialog object.
  CButton button;
  bool OnInitDialog() override {
    MoveWindow(CRect::FromXYWH(50, 50, 200, 100));
    // The rect is in dialog client terms, covering 20..80 by 20..50. That is why (30,30) and
    // (40,40) hit the button and (150,80) misses it.
    return button.Create(this, CRect::FromXYWH(20, 20, 60, 30), 352, "Close");
  }
};

TEST_F(DialogTest, ButtonClickSendsItsIdOnlyWhenReleasedOverIt) {
  ButtonDialog dlg;
  ASSERT_TRUE(dlg.Create());
  // The id passed to Create is how GetDlgItem finds the control.
  EXPECT_EQ(dlg.GetDlgItem(352), &dlg.button);
  session_.Click(dlg, {30, 30});
  EXPECT_EQ(dlg.log.back(), "command 352");
  dlg.log.clear();

  session_.LButtonDown(dlg, {30, 30});
  // The press alone gives the pushed state and capture, so later moves reach the button even when
  // the pointer is off it.
  EXPECT_TRUE(dlg.button.GetState());
  EXPECT_TRUE(dlg.button.HasCapture());
  session_.MouseMove(dlg, {150, 80}, kMkLButton);  // dragged off: pushed look off
  EXPECT_FALSE(dlg.button.GetState());
  session_.MouseMove(dlg, {40, 40}, kMkLButton);  // and back on
  EXPECT_TRUE(dlg.button.GetState());
  session_.MouseMove(dlg, {150, 80}, kMkLButton);
  // Releasing off the button drops capture without sending 352.
  session_.LButtonUp(dlg, {150, 80});
  EXPECT_FALSE(dlg.button.HasCapture());
  EXPECT_TRUE(dlg.log.empty());  // released elsewhere: no command
}

TEST_F(DialogTest, MouseLeaveIsDeliveredOnceWhenArmed) {
  struct Hover : CButton {
    int leaves = 0;
    void OnMouseMove(unsigned flags, CPoint p) override {
      // Re-armed on every move over the button. One leave uses up the arming, so the second move
      // outside adds nothing.
      TrackMouseLeave();
      CButton::OnMouseMove(flags, p);
    }
    void OnMouseLeave() override { ++leaves; }
  };
  LogDialog dlg;
  ASSERT_TRUE(dlg.Create());
  Hover hover;
  ASSERT_TRUE(hover.Create(&dlg, CRect(10, 10, 50, 50), 201));
  session_.MouseMove(dlg, {20, 20});
  EXPECT_TRUE(hover.IsMouseLeaveTracked());
  session_.MouseMove(dlg, {100, 100});
  session_.MouseMove(dlg, {120, 100});
  EXPECT_EQ(hover.leaves, 1);
  session_.MouseMove(dlg, {20, 20});
  // True means there was an armed request to withdraw.
  EXPECT_TRUE(hover.CancelMouseLeave());
  session_.PointerLeaves(dlg);
  EXPECT_EQ(hover.leaves, 1);  // withdrawn: no notification
}

TEST_F(DialogTest, ControlsArePaintedAfterTheDialogAndTimersAreTheirs) {
  struct Blinker : CWnd {
    int ticks = 0;
    // Only id 99 counts. Timer ids are per window, so the dialog's own timer 99 goes to the
    // dialog's OnTimer, not here.
    void OnTimer(unsigned id) override {
      if (id == 99) ++ticks;
    }
    void OnPaint(CDC& dc) override { dc.FillSolidRect(GetClientRect(), RGB(255, 0, 0)); }
  };
  LogDialog dlg;
  dlg.MoveWindow(CRect::FromXYWH(0, 0, 40, 30));
  dlg.SetBackgroundColor(RGB(0, 0, 255));
  ASSERT_TRUE(dlg.Create());
  auto child = std::make_unique<Blinker>();
  ASSERT_TRUE(child->Create(&dlg, CRect(10, 10, 20, 20), 99));
  ASSERT_TRUE(child->SetTimer(99, 500));
  ASSERT_TRUE(dlg.SetTimer(99, 500));  // same id on the dialog: its own timer
  // A period of 500 over 1000 ms makes each window's timer 99 fire twice.
  session_.AdvanceTime(1000);
  EXPECT_EQ(child->ticks, 2);
  EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "timer 99"), 2);

  CBitmap shot = session_.Render(dlg);
  // (5,5) lies outside the child and shows the dialog's blue background, read back as 0xFF0000FF.
  EXPECT_EQ(shot.GetPixel(5, 5), 0xFF0000FFu);
  EXPECT_EQ(shot.GetPixel(10, 10), 0xFFFF0000u);
  // The child's rect excludes its right and bottom edges: (19,19) is red, while (20,20) is dialog
  // blue again.
  EXPECT_EQ(shot.GetPixel(19, 19), 0xFFFF0000u);
  EXPECT_EQ(shot.GetPixel(20, 20), 0xFF0000FFu);

  child.reset();  // the owner releases it: its timer goes with it
  EXPECT_EQ(dlg.GetDlgItem(99), nullptr);
  EXPECT_EQ(session_.backend().ActiveTimerCount(), 1u);
  // The released child no longer paints, so its former area shows the background.
  EXPECT_EQ(session_.Render(dlg).GetPixel(15, 15), 0xFF0000FFu);
}

TEST_F(DialogTest, ProgressBarRangeStepAndWrap) {
  LogDialog dlg;
  ASSERT_TRUE(dlg.Create());
  CProgressCtrl bar;
  ASSERT_TRUE(bar.Create(&dlg, CRect(0, 0, 100, 10), 350));
  bar.SetRange(0, 1000);
  bar.SetStep(250);
  // SetPos returns the previous position, 0, and 2000 is held at the top of the range.
  EXPECT_EQ(bar.SetPos(2000), 0);
  EXPECT_EQ(bar.GetPos(), 1000);  // clamped
  bar.SetRange(0, 100);
  bar.SetStep(10);
  bar.SetPos(100);
  // From 100, a step of 10 passes the upper bound, and the position comes back as 10 instead of
  // staying at 100.
  bar.StepIt();
  EXPECT_EQ(bar.GetPos(), 10);
}

TEST_F(DialogTest, ColourKeyedAndPerPixelAlphaWindows) {
  struct Keyed : CDialog {
    void OnPaint(CDC& dc) override { dc.FillSolidRect(CRect(0, 0, 10, 10), RGB(255, 0, 0)); }
  } keyed;
  keyed.MoveWindow(CRect::FromXYWH(0, 0, 20, 20));
  keyed.SetBackgroundColor(RGB(0, 255, 0));
  // Pixels equal to the key colour become transparent. The background uses that same colour, so
  // only the painted square stays visible.
  keyed.SetLayeredColorKey(RGB(0, 255, 0));
  ASSERT_TRUE(keyed.Create());
  const CBitmap shot = session_.Render(keyed);
  EXPECT_EQ(shot.GetPixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(shot.GetPixel(15, 15), 0u);  // key colour: invisible
  // The input area is the region of visible pixels, here just the 10×10 square.
  EXPECT_EQ(keyed.InputArea(shot), (std::vector<CRect>{CRect(0, 0, 10, 10)}));

  CDialog translucent;
  ASSERT_TRUE(translucent.Create());
  CBitmap surface;
  ASSERT_TRUE(surface.Create(30, 16));
  // Fills row 3 with a half-alpha colour; the rest of the fresh surface stays zero.
  for (int x = 0; x < 30; ++x) surface.SetPixel(x, 3, 0x80400000u);
  translucent.UpdateLayeredWindow(surface);
  EXPECT_EQ(translucent.GetWindowRect().Size(), CSize(30, 16));  // takes the surface's size
  EXPECT_EQ(session_.Find(translucent)->rect.Size(), CSize(30, 16));
  const CBitmap shown = session_.Render(translucent);
  EXPECT_EQ(shown.GetPixel(4, 3), 0x80400000u);
  // Only the row of non-zero pixels takes input.
  EXPECT_EQ(translucent.InputArea(shown), (std::vector<CRect>{CRect(0, 3, 30, 4)}));
  CDialog opaque;
  ASSERT_TRUE(opaque.Create());
  // A plain dialog has no shaped input area, so InputArea gives an empty optional.
  EXPECT_FALSE(opaque.InputArea(session_.Render(opaque)).has_value());
}

// ---- tray, hot keys, menus ----

class TrayDialog : public LogDialog {
 public:
  // Mouse messages received for the tray icon, in arrival order.
  std::vector<unsigned> tray;
  int OnTrayNotify(unsigned id, unsigned mouse) override {
    // Notifications for another icon id return 1 and are not recorded.
    if (id != kTrayIconId) return 1;
    tray.push_back(mouse);
    // On right-button release, a one-item menu carrying the Cancel id is tracked at the cursor, so
    // choosing it cancels the dialog.
    if (mouse == kWmRButtonUp) {
      CMenu menu;
      menu.AppendMenu(kIdCancelCommand, "退出");
      TrackPopupMenu(menu, GetCursorPos());
    }
    return 0;
  }
  void OnHotKey(int id) override { log.push_back("hotkey " + std::to_string(id)); }
};

TEST_F(DialogTest, TrayIconCallbacksAndItsMenu) {
  TrayDialog dlg;
  ASSERT_TRUE(dlg.Create());
  TrayIconData data;
  data.owner = &dlg;
  // 130 characters, more than the backend keeps.
  data.tip = std::string(130, 'x');
  ASSERT_TRUE(AddTrayIcon(data));
  data.tip = "other";
  ASSERT_TRUE(AddTrayIcon(data));  // already there: left unchanged
  ASSERT_EQ(session_.backend().tray().size(), 1u);
  // The stored tip was cut to 127 characters.
  EXPECT_EQ(session_.backend().tray().begin()->second.tip.size(), 127u);

  EXPECT_EQ(session_.TrayEvent(kTrayIconId, kWmLButtonUp), 0);
  // Later menus are answered with Cancel instead of closing without a choice.
  session_.AnswerMenusWith(kIdCancelCommand);
  session_.TrayEvent(kTrayIconId, kWmRButtonUp);
  EXPECT_EQ(dlg.tray, (std::vector<unsigned>{kWmLButtonUp, kWmRButtonUp}));
  ASSERT_EQ(session_.backend().menus().size(), 1u);
  EXPECT_EQ(session_.backend().menus()[0].items[0].text, "退出");
  EXPECT_EQ(dlg.log.back(), "destroy");            // the chosen Cancel closed the dialog
  EXPECT_TRUE(session_.backend().tray().empty());  // gone with its window
}

TEST_F(DialogTest, MenuWithCheckMarkAndNoChoice) {
  TrayDialog dlg;
  ASSERT_TRUE(dlg.Create());
  CMenu menu;
  menu.AppendMenu(2035, "重新启动");
  // The third argument marks the item checked, which the backend's menu record shows.
  menu.AppendMenu(2039, "开机启动", true);
  // With no answer set, the menu closes without a choice and returns 0, sending no command.
  EXPECT_EQ(dlg.TrackPopupMenu(menu, {10, 20}), 0);
  session_.AnswerMenusWith(2039);
  EXPECT_EQ(dlg.TrackPopupMenu(menu, {10, 20}), 2039);
  // The chosen id is also delivered to the dialog as a command.
  EXPECT_EQ(dlg.log.back(), "command 2039");
  const MenuRecord& shown = session_.backend().menus().back();
  EXPECT_EQ(shown.point, CPoint(10, 20));
  EXPECT_FALSE(shown.items[0].checked);
  EXPECT_TRUE(shown.items[1].checked);
}

TEST_F(DialogTest, HotKeyReachesItsDialogUntilDestroyed) {
  TrayDialog dlg;
  // Registration needs a created window and fails before Create.
  EXPECT_FALSE(dlg.RegisterHotKey(0x5520, 0, kVkHome));  // no window yet
  ASSERT_TRUE(dlg.Create());
  ASSERT_TRUE(dlg.RegisterHotKey(0x5520, 0, kVkHome));
  TrayDialog other;
  ASSERT_TRUE(other.Create());
  // A key combination can be held by only one registration, even under a different id.
  EXPECT_FALSE(other.RegisterHotKey(1, 0, kVkHome));  // taken
  EXPECT_TRUE(session_.PressHotKey(0, kVkHome));
  // The id 0x5520 is logged as its decimal value, 21792.
  EXPECT_EQ(dlg.log.back(), "hotkey 21792");
  dlg.DestroyWindow();
  // Destroying the window releases the registration, so the press finds no receiver and returns
  // false.
  EXPECT_FALSE(session_.PressHotKey(0, kVkHome));
}

TEST_F(DialogTest, AddressesAndProcessesAreRecordedNotStarted) {
  // The address is recorded verbatim, query string included.
  EXPECT_TRUE(OpenAddress("http://127.0.0.1/a?b=1&c=2"));
  // Starting a new instance adds one entry to the backend's started-process list.
  EXPECT_TRUE(StartNewInstance());
  ASSERT_EQ(session_.backend().opened_addresses().size(), 1u);
  EXPECT_EQ(session_.backend().opened_addresses()[0], "http://127.0.0.1/a?b=1&c=2");
  ASSERT_EQ(session_.backend().started_processes().size(), 1u);
  EXPECT_EQ(session_.backend().started_processes()[0].size(), 1u);  // no arguments
}

}  // namespace
}  // namespace platform
