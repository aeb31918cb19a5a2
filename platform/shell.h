#pragma once
// Services of the desktop session that are not tied to one window: the
// clock, the pointer, the screen, opening addresses, starting processes, the
// notification-area icon and running work on the user-interface thread. All
// go to the installed backend (platform/backend.h).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace platform {

class CDialog;

// Milliseconds since an arbitrary start, wrapping at 2^32 (the user
// interface's tick). The display-free backend can run a virtual clock.
// Thread: any.
uint32_t GetTickCount();

// Pointer position in screen coordinates. Thread: user-interface thread.
CPoint GetCursorPos();

// Primary screen size and its work area (without panels). Thread: UI.
CSize GetScreenSize();
CRect GetWorkArea();

// True while the key (kVkShift, kVkControl, kVkMenu) is held, as last seen in
// input. Thread: UI.
bool IsKeyPressed(unsigned vk);

// Queues `task` to run on the user-interface thread. Thread: any.
void RunOnUiThread(std::function<void()> task);

// Opens an address (web or file) with the user's default handler, passing it
// as one argument, never through a shell. False when the handler could not
// be started. Thread: UI.
bool OpenAddress(std::string_view address);

// Starts `path` with `args` (argv[1]...), not waited for (it is reaped in the
// background); no shell. False when it could not be started. Thread: any.
bool StartProcess(const std::string& path, const std::vector<std::string>& args);
// Starts a new process of the running program (GetExecutablePath()).
bool StartNewInstance(const std::vector<std::string>& args = {});

// The notification-area (tray) icon record: one icon per owner and id.
inline constexpr unsigned kTrayIconId = 128;
inline constexpr unsigned kTrayCallbackMessage = 2025;
struct TrayIconData {
  CDialog* owner = nullptr;  // receives OnTrayNotify(id, mouse message)
  unsigned id = kTrayIconId;
  unsigned callback_message = kTrayCallbackMessage;
  std::string tip;        // UTF-8; at most 127 characters are kept
  std::string icon_name;  // themed icon name; empty: the application icon
};
// Adds the icon; an icon already there (same owner and id) is left as it is.
// Mouse events on it reach owner->OnTrayNotify(id, kWm... mouse message),
// posted to the user-interface loop.
// True: the icon is shown now, or was already there. False: nothing is
// shown, because owner is null or because this desktop has no notification
// area (no StatusNotifierItem host and no XEmbed tray manager; checked at
// each call, a panel that starts later is used by the next call). A caller
// that was about to hide its window into the tray must then minimise it
// instead, so that the window can still be reached from the taskbar.
bool AddTrayIcon(const TrayIconData& data);
// Changes the tip of an existing icon; false when there is none.
bool ModifyTrayIcon(const TrayIconData& data);
// Removes the icon; true also when there was none.
bool RemoveTrayIcon(CDialog* owner, unsigned id);

// The tip as the tray keeps it: at most 127 characters (UTF-8 aware).
std::string TrimTrayTip(std::string_view tip);

}  // namespace platform
