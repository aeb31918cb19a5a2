/*
 * Implements the display-free backend. Each window peer writes what it is told into a WindowRecord
 * owned by the backend, so tests can still read the record after the window is gone. Timers live
 * in a map keyed by handle, and RunNextTimer always runs the one due earliest. The modal loop and
 * AdvanceTime both drive the timers and empty the posted-task queue after each tick. Post may be
 * called from other threads: posted_mutex_ guards the queue, and posted_cv_ wakes a modal loop
 * that is waiting. Menus, tray icons, hot keys, addresses and processes are recorded, and
 * addresses and processes are launched only when options_.launch is set.
 */
#include "platform/headless/headless_backend.h"

#include <chrono>

#include "platform/dialog.h"

namespace platform::headless {
namespace {

// The steady clock never goes backwards, so real-clock differences such as Now() stay
// non-negative.
uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Formats a rectangle as left,top widthxheight, for example "10,20 100x50".
std::string RectText(const CRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) +
         "x" + std::to_string(r.Height());
}

// The peer holds references to the backend and to its own record. The record is heap-owned by
// windows_, so the reference stays valid when that vector grows.
class HeadlessPeer : public WindowPeer {
 public:
  HeadlessPeer(HeadlessBackend& backend, WindowRecord& record)
      : backend_(backend), record_(record) {}
  // The record is kept after the peer dies, only marked dead and hidden, so tests can inspect it
  // afterwards.
  ~HeadlessPeer() override {
    record_.alive = false;
    record_.visible = false;
    backend_.Log("destroy " + record_.title);
  }

  void SetTitle(std::string_view title) override { record_.title = title; }
  void SetGeometry(const CRect& rect) override {
    record_.rect = rect;
    backend_.Log("geometry " + record_.title + " " + RectText(rect));
  }
  // A hide only clears visible. Any other command counts a hidden-to-shown change, so show, show
  // gives show_count 1 and show, hide, show gives 2. Any non-minimizing show clears minimized.
  void Show(int command) override {
    record_.last_show_command = command;
    if (command == kSwHide) {
      record_.visible = false;
      backend_.Log("hide " + record_.title);
      return;
    }
    if (!record_.visible) ++record_.show_count;
    record_.visible = true;
    record_.minimized = command == kSwMinimize || command == kSwShowMinimized;
    backend_.Log((record_.minimized ? "minimize " : "show ") + record_.title);
  }
  void Invalidate(const CRect& /*rect*/) override { ++record_.invalidations; }
  void UpdateNow() override {}
  void SetCursor(CursorKind cursor) override { record_.cursor = cursor; }
  void BeginMoveDrag() override {
    record_.drags.push_back("move");
    backend_.Log("move drag " + record_.title);
  }
  void BeginResizeDrag(ResizeEdge edge) override {
    record_.drags.push_back("resize " + std::to_string(static_cast<int>(edge)));
    backend_.Log("resize drag " + record_.title);
  }
  void SetMinimumSize(CSize size) override { record_.min_size = size; }
  void LayerChanged() override { ++record_.layer_changes; }
  void SetUrgent(bool urgent) override { record_.urgent = urgent; }
  void SetShowInTaskbar(bool show) override { record_.in_taskbar = show; }
  void SetKeepAbove(bool above) override { record_.keep_above = above; }
  void Activate() override {}
  void* NativeHandle() override { return nullptr; }

 private:
  HeadlessBackend& backend_;
  WindowRecord& record_;
};

}  // namespace

HeadlessBackend::HeadlessBackend(HeadlessOptions options)
    : options_(std::move(options)), real_start_ms_(SteadyMs()) {}

HeadlessBackend::~HeadlessBackend() = default;

uint64_t HeadlessBackend::Now() {
  return options_.virtual_clock ? virtual_now_ : SteadyMs() - real_start_ms_;
}

uint32_t HeadlessBackend::TickCount() {
  return static_cast<uint32_t>(Now());
}

std::unique_ptr<WindowPeer> HeadlessBackend::CreateWindowPeer(CDialog& dialog) {
  auto record = std::make_unique<WindowRecord>();
  record->dialog = &dialog;
  // The reference is taken before the unique_ptr is moved into the vector; the heap object itself
  // does not move.
  WindowRecord& ref = *record;
  windows_.push_back(std::move(record));
  return std::make_unique<HeadlessPeer>(*this, ref);
}

// Searches from the newest record, so a dialog that created several windows gets its latest one.
WindowRecord* HeadlessBackend::Find(const CDialog& dialog) {
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if ((*it)->dialog == &dialog) return it->get();
  }
  return nullptr;
}

// Only tray icons and hot keys owned by the dialog are dropped; its window records remain.
void HeadlessBackend::ForgetDialog(CDialog& dialog) {
  for (auto it = tray_.begin(); it != tray_.end();) {
    it = it->first.first == &dialog ? tray_.erase(it) : std::next(it);
  }
  std::erase_if(hot_keys_, [&](const HotKeyRecord& h) { return h.owner == &dialog; });
}

// modal_depth_ counts nested loops. Each pass first runs posted tasks. With the virtual clock it
// jumps to the next timer and stalls once none falls due before started + modal_time_limit_ms:
// started at 5000 with the default limit, it gives up past 3605000. Returns false when it stalls.
bool HeadlessBackend::RunModalLoop(CDialog& dialog) {
  ++modal_depth_;
  Log("modal " + dialog.GetWindowText());
  if (modal_script_) {
    // A copy: the script may replace itself or start nested loops.
    auto script = modal_script_;
    script(dialog);
  }
  const uint64_t started = Now();
  bool ran = true;
  while (!dialog.IsModalLoopDone()) {
    if (RunPosted() > 0) continue;
    if (options_.virtual_clock) {
      const uint64_t limit = started + options_.modal_time_limit_ms;
      if (!RunNextTimer(limit)) {
        ran = false;
        break;
      }
      continue;
    }
    if (timers_.empty()) {
      // Real clock: work posted from another thread (an HTTP completion)
      // may still end the loop; wait for it up to the loop's time limit.
      const uint64_t limit = started + options_.modal_time_limit_ms;
      const uint64_t now = Now();
      std::unique_lock lock(posted_mutex_);
      // The loop stalls when nothing is queued and either the limit has passed or the wait ends
      // with the queue still empty; wait_for returns the predicate's value.
      if (posted_.empty() &&
          (now >= limit || !posted_cv_.wait_for(lock, std::chrono::milliseconds(limit - now),
                                                [this] { return !posted_.empty(); }))) {
        ran = false;
        break;
      }
      continue;
    }
    // Finds the earliest due time, then sleeps until that time, waking early if a task is posted.
    uint64_t due = UINT64_MAX;
    for (const auto& [handle, t] : timers_) due = std::min(due, t.due);
    const uint64_t now = Now();
    if (due > now) {
      std::unique_lock lock(posted_mutex_);
      posted_cv_.wait_for(lock, std::chrono::milliseconds(due - now),
                          [this] { return !posted_.empty(); });
      continue;
    }
    RunNextTimer(now);
  }
  if (!ran) Log("modal loop stalled " + dialog.GetWindowText());
  --modal_depth_;
  return ran;
}

void HeadlessBackend::WakeModalLoop() {
  posted_cv_.notify_all();
}

uint64_t HeadlessBackend::StartTimer(unsigned period_ms, std::function<void()> tick) {
  // Handles start at 1 and only grow, so a stopped timer's handle is never reused. The first tick
  // falls one period after now.
  const uint64_t handle = next_timer_++;
  timers_[handle] = Timer{period_ms, Now() + period_ms, std::move(tick)};
  return handle;
}

void HeadlessBackend::StopTimer(uint64_t handle) {
  timers_.erase(handle);
}

bool HeadlessBackend::RunNextTimer(uint64_t limit) {
  auto next = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    // The strict < keeps the first of equal due times, so ties go to the lowest handle.
    if (next == timers_.end() || it->second.due < next->second.due) next = it;
  }
  if (next == timers_.end() || next->second.due > limit) return false;
  // Virtual time jumps to the due time but never moves backwards.
  if (options_.virtual_clock) virtual_now_ = std::max(virtual_now_, next->second.due);
  // The next due time is set before the tick, so a handler that stops this timer or starts another
  // sees a consistent map.
  next->second.due += next->second.period;
  // The callback is copied because StopTimer inside it would destroy the map's copy while it runs.
  auto tick = next->second.tick;  // the handler may stop or restart it
  tick();
  RunPosted();
  return true;
}

// Virtual clock example: a timer of period 300 started at 0 gives AdvanceTime(1000) ticks at 300,
// 600 and 900. The next one, due at 1200, is past the target, and the clock ends at 1000.
void HeadlessBackend::AdvanceTime(uint32_t ms) {
  const uint64_t target = Now() + ms;
  RunPosted();
  while (RunNextTimer(target)) {
  }
  if (options_.virtual_clock) virtual_now_ = target;
}

void HeadlessBackend::Post(std::function<void()> task) {
  {
    std::lock_guard lock(posted_mutex_);
    posted_.push_back(std::move(task));
  }
  // The notification is sent after the lock is released, so a woken loop does not block at once on
  // the mutex.
  posted_cv_.notify_all();
}

// Each task runs outside the lock, so it may Post more work; those tasks are also run and counted
// before returning.
int HeadlessBackend::RunPosted() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(posted_mutex_);
      if (posted_.empty()) return ran;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++ran;
  }
}

int HeadlessBackend::TrackPopupMenu(const CMenu& menu, CPoint screen, CDialog* owner) {
  // Without a menu_answer_ the answer stays 0, meaning no item chosen. Every menu is recorded
  // either way.
  MenuRecord record{owner, screen, menu.items(), 0};
  if (menu_answer_) record.answer = menu_answer_(record);
  menus_.push_back(record);
  Log("menu " + std::to_string(menu.items().size()) + " items, chose " +
      std::to_string(record.answer));
  return record.answer;
}

bool HeadlessBackend::AddTrayIcon(const TrayIconData& data) {
  if (!data.owner) return false;
  // An icon already present for this owner and id counts as success and is left unchanged.
  if (tray_.count({data.owner, data.id})) return true;
  if (!options_.tray_host) {
    Log("tray add " + std::to_string(data.id) + " failed: no tray");
    return false;
  }
  auto& added = tray_[{data.owner, data.id}] = data;
  added.tip = TrimTrayTip(data.tip);
  Log("tray add " + std::to_string(data.id));
  return true;
}

bool HeadlessBackend::ModifyTrayIcon(const TrayIconData& data) {
  auto it = tray_.find({data.owner, data.id});
  if (it == tray_.end()) return false;
  // The whole entry is replaced; only an icon that already exists can be modified.
  it->second = data;
  it->second.tip = TrimTrayTip(data.tip);
  return true;
}

bool HeadlessBackend::RemoveTrayIcon(CDialog* owner, unsigned id) {
  // Reports success even when no such icon existed, and logs only an actual removal.
  if (tray_.erase({owner, id}) > 0) Log("tray remove " + std::to_string(id));
  return true;
}

bool HeadlessBackend::RegisterHotKey(CDialog& owner, int id, unsigned modifiers, unsigned vk) {
  for (const HotKeyRecord& h : hot_keys_) {
    // A key combination is refused if any owner holds it, and an id is refused if the same owner
    // already uses it.
    if (h.modifiers == modifiers && h.vk == vk) return false;  // taken
    if (h.owner == &owner && h.id == id) return false;
  }
  hot_keys_.push_back({&owner, id, modifiers, vk});
  return true;
}

bool HeadlessBackend::UnregisterHotKey(CDialog& owner, int id) {
  return std::erase_if(hot_keys_,
                       [&](const HotKeyRecord& h) { return h.owner == &owner && h.id == id; }) > 0;
}

bool HeadlessBackend::OpenAddress(std::string_view address) {
  opened_.emplace_back(address);
  Log("open " + std::string(address));
  // The address is recorded and logged whether or not it is launched. With launch off this returns
  // true.
  return !options_.launch || SpawnDetached("xdg-open", {std::string(address)});
}

bool HeadlessBackend::StartProcess(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> command{path};
  command.insert(command.end(), args.begin(), args.end());
  // The recorded command is the path followed by its arguments.
  started_.push_back(command);
  Log("start " + path);
  return !options_.launch || SpawnDetached(path, args);
}

}  // namespace platform::headless
