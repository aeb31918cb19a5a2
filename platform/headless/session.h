#pragma once
// A display-free session for tests: installs a HeadlessBackend with a
// virtual clock (no processes or browsers started) and a message-box
// recorder, and puts the previous backend and presenter back on
// destruction. Its helpers inject input into a dialog as the window system
// would (hit testing, capture, pre-translation all run) and render a window
// into a bitmap.
//
//   platform::headless::Session session;
//   MyDialog dlg;
//   session.backend().SetModalScript([&](CDialog&) {
//     session.Click(dlg, {10, 10});
//     session.AdvanceTime(1000);          // timers fire
//   });
//   EXPECT_EQ(dlg.DoModal(), 1);
//
// Thread: the test's thread (it is the user-interface thread).

#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/headless_backend.h"
#include "platform/message_box.h"

namespace platform::headless {

HeadlessOptions TestOptions();

struct BoxRecord {
  std::string text;
  std::string caption;
  unsigned flags = 0;
};

class Session {
 public:
  explicit Session(HeadlessOptions options = TestOptions());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  HeadlessBackend& backend() { return *backend_; }
  WindowRecord* Find(const CDialog& dialog) { return backend_->Find(dialog); }

  // ---- pointer (client coordinates of the dialog) ----
  void MouseMove(CDialog& dialog, CPoint client, unsigned flags = 0);
  void LButtonDown(CDialog& dialog, CPoint client, unsigned flags = 0);
  void LButtonUp(CDialog& dialog, CPoint client, unsigned flags = kMkLButton);
  // Move there, press, release.
  void Click(CDialog& dialog, CPoint client);
  // Down, up, double click, up (as the window system reports a double click).
  void DoubleClick(CDialog& dialog, CPoint client);
  void RButtonDown(CDialog& dialog, CPoint client);
  void RButtonUp(CDialog& dialog, CPoint client);
  void PointerLeaves(CDialog& dialog);
  // Raw input, for tests of the dispatch itself.
  void Mouse(CDialog& dialog, MouseInput input);

  // ---- keys ----
  void KeyDown(CDialog& dialog, unsigned vk, bool repeat = false);
  void KeyUp(CDialog& dialog, unsigned vk);
  void PressKey(CDialog& dialog, unsigned vk);  // down + up
  void Key(CDialog& dialog, KeyInput input);

  // ---- window system ----
  void AdvanceTime(uint32_t ms) { backend_->AdvanceTime(ms); }
  uint32_t Now() { return backend_->TickCount(); }
  // The window manager's close button.
  void CloseRequest(CDialog& dialog) { dialog.DispatchCloseRequest(); }
  // The user minimises / restores through the taskbar.
  void UserMinimize(CDialog& dialog) { dialog.DispatchIconic(true); }
  void UserRestore(CDialog& dialog) { dialog.DispatchIconic(false); }
  // The window manager moved or sized the window (e.g. a resize drag).
  void UserConfigure(CDialog& dialog, const CRect& rect, std::optional<ResizeEdge> edge = {}) {
    dialog.DispatchConfigure(rect, edge);
  }
  // A mouse message on a tray icon (kWmLButtonUp ...); returns the answer,
  // or -1 when no such icon is shown.
  int TrayEvent(unsigned icon_id, unsigned mouse_message);
  // The registered hot key of this combination fires; false when none.
  bool PressHotKey(unsigned modifiers, unsigned vk);

  // ---- looking ----
  // What the window shows (colour key applied: key pixels transparent).
  CBitmap Render(CDialog& dialog) { return dialog.RenderToBitmap(); }

  // ---- message boxes ----
  const std::vector<BoxRecord>& boxes() const { return boxes_; }
  // The answer every box gets (default kIdOk).
  void AnswerBoxesWith(int answer) { box_answer_ = answer; }
  // Pop-up menus get this command id (0: none chosen).
  void AnswerMenusWith(int id);

 private:
  MouseInput MakeMouse(CDialog& dialog, MouseInput::Kind kind, int button, CPoint client,
                       unsigned flags, int clicks);

  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<Backend> previous_backend_;
  MessageBoxPresenter previous_presenter_;
  std::vector<BoxRecord> boxes_;
  int box_answer_ = kIdOk;
};

}  // namespace platform::headless
