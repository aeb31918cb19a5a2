#pragma once
// The numbers the screens test for: message kinds, mouse-key flags, hit-test
// zones, sizing edges, show commands, system commands, cursors. The values
// are the ones the screens' tables use (for example the tray callback passes
// mouse messages 0x201..0x205), so a screen can compare against the numbers
// it was designed with.

#include <cstdint>

#include "platform/geometry.h"

namespace platform {

class CWnd;

// Message kinds.
inline constexpr unsigned kWmMouseMove = 0x200;
inline constexpr unsigned kWmLButtonDown = 0x201;
inline constexpr unsigned kWmLButtonUp = 0x202;
inline constexpr unsigned kWmLButtonDblClk = 0x203;
inline constexpr unsigned kWmRButtonDown = 0x204;
inline constexpr unsigned kWmRButtonUp = 0x205;
inline constexpr unsigned kWmRButtonDblClk = 0x206;
inline constexpr unsigned kWmMouseLeave = 0x2A3;
inline constexpr unsigned kWmNcMouseMove = 0xA0;
inline constexpr unsigned kWmNcLButtonDown = 0xA1;
inline constexpr unsigned kWmNcLButtonDblClk = 0xA3;
inline constexpr unsigned kWmKeyDown = 0x100;
inline constexpr unsigned kWmKeyUp = 0x101;
inline constexpr unsigned kWmSysKeyDown = 0x104;  // a key with Alt held
inline constexpr unsigned kWmSysKeyUp = 0x105;

// Mouse-key flags of a mouse message (which buttons and modifiers are held).
inline constexpr unsigned kMkLButton = 0x1;
inline constexpr unsigned kMkRButton = 0x2;
inline constexpr unsigned kMkShift = 0x4;
inline constexpr unsigned kMkControl = 0x8;
inline constexpr unsigned kMkMButton = 0x10;

// Hot-key modifiers.
inline constexpr unsigned kModAlt = 0x1;
inline constexpr unsigned kModControl = 0x2;
inline constexpr unsigned kModShift = 0x4;
inline constexpr unsigned kModWin = 0x8;

// One input message as PreTranslateMessage sees it, before any handler.
struct Message {
  unsigned message = 0;    // kWm...
  CWnd* target = nullptr;  // the dialog or the child control it goes to
  unsigned key = 0;        // virtual key (platform/keys.h) for key messages
  unsigned repeat = 0;     // key messages: 1 for an auto-repeated key-down
  unsigned flags = 0;      // mouse messages: kMk... held at the time
  CPoint point;            // mouse: dialog client coordinates
  CPoint screen_point;     // mouse: screen coordinates (the message's position)
  uint32_t time = 0;       // tick of the event (GetTickCount())
  int hit = 0;             // non-client messages: the hit-test zone
};

// Hit-test zones (OnNcHitTest).
enum HitZone : int {
  kHtNowhere = 0,
  kHtClient = 1,
  kHtCaption = 2,
  kHtLeft = 10,
  kHtRight = 11,
  kHtTop = 12,
  kHtTopLeft = 13,
  kHtTopRight = 14,
  kHtBottom = 15,
  kHtBottomLeft = 16,
  kHtBottomRight = 17,
};

// Edges of an interactive resize (the sizing system command's edge code).
enum class ResizeEdge : int {
  kLeft = 1,
  kRight = 2,
  kTop = 3,
  kTopLeft = 4,
  kTopRight = 5,
  kBottom = 6,
  kBottomLeft = 7,
  kBottomRight = 8,
};

// What a press in a zone does: nothing (client or nowhere), a move drag
// (caption) or a resize drag of an edge.
struct DragKind {
  enum Kind { kNone, kMove, kResize } kind = kNone;
  ResizeEdge edge = ResizeEdge::kLeft;  // for kResize
  friend constexpr bool operator==(const DragKind&, const DragKind&) = default;
};
constexpr DragKind DragForHitZone(int zone) {
  if (zone == kHtCaption) return {DragKind::kMove, ResizeEdge::kLeft};
  if (zone >= kHtLeft && zone <= kHtBottomRight)
    return {DragKind::kResize, static_cast<ResizeEdge>(zone - kHtLeft + 1)};
  return {};
}

enum class CursorKind {
  kArrow,
  kHand,
  kSizeWE,    // west-east
  kSizeNS,    // north-south
  kSizeNWSE,  // north-west / south-east
  kSizeNESW,  // north-east / south-west
  kSizeAll,
  kWait,
};
constexpr CursorKind CursorForHitZone(int zone) {
  switch (zone) {
    case kHtLeft:
    case kHtRight:
      return CursorKind::kSizeWE;
    case kHtTop:
    case kHtBottom:
      return CursorKind::kSizeNS;
    case kHtTopLeft:
    case kHtBottomRight:
      return CursorKind::kSizeNWSE;
    case kHtTopRight:
    case kHtBottomLeft:
      return CursorKind::kSizeNESW;
    default:
      return CursorKind::kArrow;
  }
}

// ShowWindow commands.
enum ShowCommand : int {
  kSwHide = 0,
  kSwShowNormal = 1,
  kSwShowMinimized = 2,
  kSwShowMaximized = 3,
  kSwShowNoActivate = 4,
  kSwShow = 5,
  kSwMinimize = 6,
  kSwRestore = 9,
};

// OnSize kinds.
inline constexpr unsigned kSizeRestored = 0;
inline constexpr unsigned kSizeMinimized = 1;

// System commands (OnSysCommand).
inline constexpr unsigned kScSize = 0xF000;
inline constexpr unsigned kScMove = 0xF010;
inline constexpr unsigned kScMinimize = 0xF020;
inline constexpr unsigned kScClose = 0xF060;
inline constexpr unsigned kScRestore = 0xF120;

// Dialog command ids.
inline constexpr int kIdOkCommand = 1;
inline constexpr int kIdCancelCommand = 2;

// A window's placement: its show state and its rectangle when shown normally.
struct WindowPlacement {
  int show_cmd = kSwShowNormal;
  CRect normal_rect;
};

// A proposed change of a window's position, size or visibility, offered to
// OnWindowPosChanging before it happens. A handler may change it; clearing
// `show` suppresses a show request.
struct WindowPosChange {
  CRect rect;
  bool move = false;  // rect.left/top are to be applied
  bool size = false;  // rect's size is to be applied
  bool show = false;  // the change shows the window
  bool hide = false;  // the change hides the window
};

// The smallest and largest size a window may be sized to.
struct MinMaxInfo {
  CSize min_track_size{1, 1};
  CSize max_track_size{32767, 32767};
};

}  // namespace platform
