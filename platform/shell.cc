/*
 * Forwards the session services to the installed backend. Keeps the last modifier state seen in
 * input in atomics, which the input dispatch writes and IsKeyPressed reads.
 */
#include "platform/shell.h"

#include <atomic>

#include "platform/backend.h"
#include "platform/keys.h"
#include "platform/paths.h"

namespace platform {
namespace {

std::atomic<bool> g_shift{false};
std::atomic<bool> g_control{false};
std::atomic<bool> g_alt{false};

}  // namespace

// Called by the dispatch of input (dialog.cc).
void NoteModifierKeys(bool shift, bool control, bool alt) {
  g_shift = shift;
  g_control = control;
  g_alt = alt;
}

uint32_t GetTickCount() {
  return GetBackend().TickCount();
}
CPoint GetCursorPos() {
  return GetBackend().CursorPos();
}
CSize GetScreenSize() {
  return GetBackend().ScreenSize();
}
CRect GetWorkArea() {
  return GetBackend().WorkArea();
}

bool IsKeyPressed(unsigned vk) {
  if (vk == kVkShift) return g_shift;
  if (vk == kVkControl) return g_control;
  if (vk == kVkMenu) return g_alt;
  // Only Shift, Control and kVkMenu are tracked; any other key reads as not pressed.
  return false;
}

void RunOnUiThread(std::function<void()> task) {
  GetBackend().Post(std::move(task));
}

bool OpenAddress(std::string_view address) {
  return GetBackend().OpenAddress(address);
}

bool StartProcess(const std::string& path, const std::vector<std::string>& args) {
  return GetBackend().StartProcess(path, args);
}

bool StartNewInstance(const std::vector<std::string>& args) {
  const std::string self = GetExecutablePath();
  // When the program's own path is unknown, nothing is started and the result is false.
  return !self.empty() && StartProcess(self, args);
}

bool AddTrayIcon(const TrayIconData& data) {
  return GetBackend().AddTrayIcon(data);
}
bool ModifyTrayIcon(const TrayIconData& data) {
  return GetBackend().ModifyTrayIcon(data);
}
bool RemoveTrayIcon(CDialog* owner, unsigned id) {
  return GetBackend().RemoveTrayIcon(owner, id);
}

std::string TrimTrayTip(std::string_view tip) {
  // Count characters, not bytes: cut before the 128th UTF-8 lead byte.
  size_t chars = 0;
  for (size_t i = 0; i < tip.size(); ++i) {
    const auto c = static_cast<unsigned char>(tip[i]);
    // Continuation bytes (10xxxxxx) are not counted, so a multi-byte character counts once and the
    // cut always falls before a lead byte, never inside a character.
    if ((c & 0xC0) != 0x80) {
      // With 130 ASCII characters, the 128th is found at index 127 and the first 127 are kept.
      if (chars == 127) return std::string(tip.substr(0, i));
      ++chars;
    }
  }
  return std::string(tip);
}

}  // namespace platform
