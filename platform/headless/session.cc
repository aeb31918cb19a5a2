/*
 * Swaps in a HeadlessBackend and a message-box recorder for the life of a test and restores the
 * previous ones on destruction. The backend's ownership goes to the global slot, and Session keeps
 * only a raw pointer to it. The input helpers build MouseInput or KeyInput stamped with the
 * backend's tick count and dispatch it to the dialog. They then run posted tasks, so the effects
 * are visible when the helper returns.
 */
#include "platform/headless/session.h"

namespace platform::headless {

HeadlessOptions TestOptions() {
  HeadlessOptions options;
  options.virtual_clock = true;
  options.launch = false;
  return options;
}

Session::Session(HeadlessOptions options) {
  auto backend = std::make_unique<HeadlessBackend>(std::move(options));
  backend_ = backend.get();
  previous_backend_ = SetBackend(std::move(backend));
  previous_presenter_ =
      SetMessageBoxPresenter([this](std::string_view text, std::string_view caption, unsigned f) {
        boxes_.push_back({std::string(text), std::string(caption), f});
        // A box whose button set (f & 0xF) is plain kMbOk always gets kIdOk. Every other box gets
        // box_answer_.
        return (f & 0xF) == kMbOk ? kIdOk : box_answer_;
      });
}

Session::~Session() {
  SetMessageBoxPresenter(std::move(previous_presenter_));
  SetBackend(std::move(previous_backend_));
}

MouseInput Session::MakeMouse(CDialog& dialog, MouseInput::Kind kind, int button, CPoint client,
                              unsigned flags, int clicks) {
  MouseInput in;
  in.kind = kind;
  in.button = button;
  in.point = client;
  // For a window at (100,50), a client point of (10,10) gives the screen point (110,60).
  in.screen = client + dialog.GetWindowRect().TopLeft();
  in.flags = flags;
  in.time = backend_->TickCount();
  in.click_count = clicks;
  return in;
}

void Session::Mouse(CDialog& dialog, MouseInput input) {
  // The cursor position is updated before dispatch, so CursorPos() reads the point of this event.
  backend_->SetCursorPos(input.screen);
  dialog.DispatchMouse(input);
  backend_->RunPosted();
}

void Session::MouseMove(CDialog& dialog, CPoint client, unsigned flags) {
  Mouse(dialog, MakeMouse(dialog, MouseInput::kMotion, 0, client, flags, 0));
}
void Session::LButtonDown(CDialog& dialog, CPoint client, unsigned flags) {
  Mouse(dialog, MakeMouse(dialog, MouseInput::kPress, 1, client, flags, 1));
}
void Session::LButtonUp(CDialog& dialog, CPoint client, unsigned flags) {
  Mouse(dialog, MakeMouse(dialog, MouseInput::kRelease, 1, client, flags, 0));
}
void Session::Click(CDialog& dialog, CPoint client) {
  MouseMove(dialog, client);
  LButtonDown(dialog, client);
  LButtonUp(dialog, client);
}
void Session::DoubleClick(CDialog& dialog, CPoint client) {
  MouseMove(dialog, client);
  LButtonDown(dialog, client);
  LButtonUp(dialog, client);
  // The second press carries click_count 2, the way the window system reports a double click.
  Mouse(dialog, MakeMouse(dialog, MouseInput::kPress, 1, client, 0, 2));
  LButtonUp(dialog, client);
}
void Session::RButtonDown(CDialog& dialog, CPoint client) {
  Mouse(dialog, MakeMouse(dialog, MouseInput::kPress, 3, client, 0, 1));
}
void Session::RButtonUp(CDialog& dialog, CPoint client) {
  Mouse(dialog, MakeMouse(dialog, MouseInput::kRelease, 3, client, kMkRButton, 0));
}
void Session::PointerLeaves(CDialog& dialog) {
  dialog.DispatchPointerLeft();
}

void Session::Key(CDialog& dialog, KeyInput input) {
  input.time = backend_->TickCount();
  dialog.DispatchKey(input);
  backend_->RunPosted();
}
void Session::KeyDown(CDialog& dialog, unsigned vk, bool repeat) {
  KeyInput in;
  in.down = true;
  in.vk = vk;
  in.repeat = repeat;
  Key(dialog, in);
}
void Session::KeyUp(CDialog& dialog, unsigned vk) {
  KeyInput in;
  in.down = false;
  in.vk = vk;
  Key(dialog, in);
}
void Session::PressKey(CDialog& dialog, unsigned vk) {
  KeyDown(dialog, vk);
  KeyUp(dialog, vk);
}

int Session::TrayEvent(unsigned icon_id, unsigned mouse_message) {
  CDialog* owner = nullptr;
  for (const auto& [key, data] : backend_->tray()) {
    // With several owners using the same id, the last one in map order wins.
    if (key.second == icon_id) owner = key.first;
  }
  if (!owner) return -1;
  const int answer = owner->DispatchTray(icon_id, mouse_message);
  backend_->RunPosted();
  return answer;
}

bool Session::PressHotKey(unsigned modifiers, unsigned vk) {
  for (const HotKeyRecord& h : backend_->hot_keys()) {
    if (h.modifiers == modifiers && h.vk == vk) {
      // The record is copied because the handler may unregister hot keys and invalidate h. Only
      // the first match fires.
      const HotKeyRecord hit = h;  // the handler may change the list
      hit.owner->DispatchHotKey(hit.id);
      backend_->RunPosted();
      return true;
    }
  }
  return false;
}

void Session::AnswerMenusWith(int id) {
  backend_->SetMenuAnswer([id](const MenuRecord&) { return id; });
}

}  // namespace platform::headless
