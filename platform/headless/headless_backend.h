#pragma once
// The display-free backend: windows exist only as records of what they were
// told (shown, moved, titled, cursor, drags, urgency...), timers run on a
// real or a virtual clock, menus and the tray are recorded, processes and
// addresses are started only when asked to. The program falls back to it
// when no display can be opened (real clock, launching on); tests install
// it through headless::Session (virtual clock, launching off).
//
// Thread: user-interface thread only, except Post and TickCount.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform::headless {

struct HeadlessOptions {
  // Time moves only through AdvanceTime, or when a modal loop waits for its
  // next timer (then it jumps there at once).
  bool virtual_clock = false;
  // Really open addresses (xdg-open) and start processes.
  bool launch = true;
  CSize screen{1280, 1024};
  CRect work_area{0, 0, 1280, 984};
  // The desktop has a notification area: AddTrayIcon shows icons. Without
  // one it fails, as on a desktop with neither a StatusNotifierItem host
  // nor an XEmbed tray.
  bool tray_host = true;
  // Virtual clock: a modal loop gives up (DoModal returns -1) after this much
  // virtual time without its dialog ending, so a test can never hang.
  uint32_t modal_time_limit_ms = 3600 * 1000;
};

// What one window was told, kept after the window is gone.
struct WindowRecord {
  CDialog* dialog = nullptr;
  bool alive = true;
  std::string title;
  CRect rect;
  bool visible = false;
  bool minimized = false;
  int last_show_command = -1;
  int show_count = 0;  // hidden → shown transitions
  CursorKind cursor = CursorKind::kArrow;
  bool urgent = false;
  bool in_taskbar = true;
  bool keep_above = false;
  CSize min_size{1, 1};
  int invalidations = 0;
  int layer_changes = 0;
  std::vector<std::string> drags;  // "move", "resize 4" ...
};

struct MenuRecord {
  CDialog* owner = nullptr;
  CPoint point;
  std::vector<MenuItem> items;
  int answer = 0;
};

struct HotKeyRecord {
  CDialog* owner = nullptr;
  int id = 0;
  unsigned modifiers = 0;
  unsigned vk = 0;
};

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(HeadlessOptions options);
  ~HeadlessBackend() override;

  // ---- Backend ----
  std::unique_ptr<WindowPeer> CreateWindowPeer(CDialog& dialog) override;
  void ForgetDialog(CDialog& dialog) override;
  bool RunModalLoop(CDialog& dialog) override;
  void WakeModalLoop() override;
  uint64_t StartTimer(unsigned period_ms, std::function<void()> tick) override;
  void StopTimer(uint64_t handle) override;
  void Post(std::function<void()> task) override;
  uint32_t TickCount() override;
  CPoint CursorPos() override { return cursor_; }
  CSize ScreenSize() override { return options_.screen; }
  CRect WorkArea() override { return options_.work_area; }
  int TrackPopupMenu(const CMenu& menu, CPoint screen, CDialog* owner) override;
  bool AddTrayIcon(const TrayIconData& data) override;
  bool ModifyTrayIcon(const TrayIconData& data) override;
  bool RemoveTrayIcon(CDialog* owner, unsigned id) override;
  bool RegisterHotKey(CDialog& owner, int id, unsigned modifiers, unsigned vk) override;
  bool UnregisterHotKey(CDialog& owner, int id) override;
  bool OpenAddress(std::string_view address) override;
  bool StartProcess(const std::string& path, const std::vector<std::string>& args) override;

  // ---- driving ----
  // Runs when a modal loop starts (after OnInitDialog and the show), with
  // the dialog; it may inject input, advance time or end the dialog.
  void SetModalScript(std::function<void(CDialog&)> script) { modal_script_ = std::move(script); }
  // Answers pop-up menus (default: none chosen).
  void SetMenuAnswer(std::function<int(const MenuRecord&)> answer) {
    menu_answer_ = std::move(answer);
  }
  // Virtual clock: moves time on, running every timer that falls due (in
  // order) and posted tasks. Real clock: runs due timers and posted tasks.
  void AdvanceTime(uint32_t ms);
  // Runs the queued RunOnUiThread tasks; returns how many ran.
  int RunPosted();
  void SetCursorPos(CPoint screen) { cursor_ = screen; }
  // A notification area appears or goes away (HeadlessOptions::tray_host).
  void SetTrayHost(bool present) { options_.tray_host = present; }
  size_t ActiveTimerCount() const { return timers_.size(); }
  int ModalDepth() const { return modal_depth_; }

  // ---- records ----
  // The latest record of the dialog's window, or null.
  WindowRecord* Find(const CDialog& dialog);
  const std::vector<std::unique_ptr<WindowRecord>>& windows() const { return windows_; }
  const std::vector<MenuRecord>& menus() const { return menus_; }
  const std::map<std::pair<CDialog*, unsigned>, TrayIconData>& tray() const { return tray_; }
  const std::vector<HotKeyRecord>& hot_keys() const { return hot_keys_; }
  const std::vector<std::string>& opened_addresses() const { return opened_; }
  const std::vector<std::vector<std::string>>& started_processes() const { return started_; }
  // One line per notable event ("show Title", "timer 100 fired"...).
  const std::vector<std::string>& log() const { return log_; }
  void Log(std::string line) { log_.push_back(std::move(line)); }

 private:
  struct Timer {
    unsigned period = 0;
    uint64_t due = 0;
    std::function<void()> tick;
  };
  uint64_t Now();
  // Runs the earliest timer due at or before `limit`; false when none.
  bool RunNextTimer(uint64_t limit);

  HeadlessOptions options_;
  uint64_t virtual_now_ = 0;
  uint64_t real_start_ms_ = 0;
  uint64_t next_timer_ = 1;
  std::map<uint64_t, Timer> timers_;
  std::mutex posted_mutex_;
  std::condition_variable posted_cv_;
  std::deque<std::function<void()>> posted_;
  int modal_depth_ = 0;
  CPoint cursor_;
  std::function<void(CDialog&)> modal_script_;
  std::function<int(const MenuRecord&)> menu_answer_;
  std::vector<std::unique_ptr<WindowRecord>> windows_;
  std::vector<MenuRecord> menus_;
  std::map<std::pair<CDialog*, unsigned>, TrayIconData> tray_;
  std::vector<HotKeyRecord> hot_keys_;
  std::vector<std::string> opened_;
  std::vector<std::vector<std::string>> started_;
  std::vector<std::string> log_;
};

}  // namespace platform::headless
