#pragma once
// Message boxes for every screen and for start-up failures.
//
// Callers use one function, MessageBox(). What shows the box is replaceable:
// the GUI front end installs a presenter that opens a real dialog; without
// one (no display, tools, tests) the box is printed to standard error as
// "caption: text" and answered with OK.
//
// Unattended runs: with LAUNCHER_AUTOMATION=ok or =cancel in the environment
// every box is printed as "caption: text" and answered at once with that
// button (a box with only OK is answered OK), whatever presenter is set.
//
// Thread: user-interface thread only.

#include <functional>
#include <optional>
#include <string_view>

namespace platform {

// Flags, in the layout the screens use: the low nibble picks the buttons,
// 0x100 makes the second button the default one.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbDefaultButton2 = 0x100;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbSystemModal = 0x1000;
inline constexpr unsigned kMbTaskModal = 0x2000;
// The confirmation boxes of the screens: OK/Cancel with Cancel preselected.
inline constexpr unsigned kMbConfirm = 0x3101;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Texts are UTF-8.
using MessageBoxPresenter =
    std::function<int(std::string_view text, std::string_view caption, unsigned flags)>;

// Shows a box and returns the button pressed (kIdOk or kIdCancel).
int MessageBox(std::string_view text, std::string_view caption, unsigned flags = kMbOk);

// Replaces the presenter; an empty function restores the standard-error one.
// Returns the previous presenter so that tests can put it back.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The presenter used when none is installed: prints "caption: text" and a
// line break to standard error, returns kIdOk.
int PrintMessageBox(std::string_view text, std::string_view caption, unsigned flags);

// The button LAUNCHER_AUTOMATION asks for (kIdOk or kIdCancel), or nullopt
// when it is unset or holds anything else.
std::optional<int> AutomationAnswer();

}  // namespace platform
