#pragma once
// The arithmetic that places the translucent launcher window: the outer
// size of the captioned dialog frame it is created with, and the centring in
// the work area. Pure functions.

#include <cstdint>

#include "platform/geometry.h"

namespace launcher {

// The frame of the dialog resource the launcher window is created from (a
// caption and a fixed dialog frame). The window loses both right after
// creation, but its first position is computed with them, so the client
// area ends up slightly left of and above the work area's centre.
inline constexpr int kDialogFrameWidth = 3;
inline constexpr int kCaptionHeight = 23;

// Style bits the launcher windows change (kept for what reads them; the
// window system sees undecorated windows either way).
inline constexpr uint32_t kWsCaption = 0x00C00000;
inline constexpr uint32_t kWsPopup = 0x80000000;
inline constexpr uint32_t kWsMinimizeBox = 0x00020000;
inline constexpr uint32_t kWsExLayered = 0x00080000;

// Outer size of a captioned dialog frame around a client area.
platform::CSize OuterSizeForClient(platform::CSize client);

// Top-left corner that centres a window of `outer` size in `work`; C++
// integer division, so negative offsets (a window larger than the work area)
// round toward zero.
platform::CPoint CentredOrigin(const platform::CRect& work, platform::CSize outer);

}  // namespace launcher
