#pragma once
// Virtual key codes the screens test for (Enter 13, Escape 27, F1 112 ...),
// and the mapping from X key symbols to them.

#include <cstdint>

namespace platform {

inline constexpr unsigned kVkBack = 0x08;
inline constexpr unsigned kVkTab = 0x09;
inline constexpr unsigned kVkReturn = 0x0D;
inline constexpr unsigned kVkShift = 0x10;
inline constexpr unsigned kVkControl = 0x11;
inline constexpr unsigned kVkMenu = 0x12;  // Alt
inline constexpr unsigned kVkPause = 0x13;
inline constexpr unsigned kVkEscape = 0x1B;
inline constexpr unsigned kVkSpace = 0x20;
inline constexpr unsigned kVkPrior = 0x21;
inline constexpr unsigned kVkNext = 0x22;
inline constexpr unsigned kVkEnd = 0x23;
inline constexpr unsigned kVkHome = 0x24;
inline constexpr unsigned kVkLeft = 0x25;
inline constexpr unsigned kVkUp = 0x26;
inline constexpr unsigned kVkRight = 0x27;
inline constexpr unsigned kVkDown = 0x28;
inline constexpr unsigned kVkInsert = 0x2D;
inline constexpr unsigned kVkDelete = 0x2E;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A.
inline constexpr unsigned kVkF1 = 0x70;  // F1..F24 follow on
inline constexpr unsigned kVkF5 = 0x74;
inline constexpr unsigned kVkF8 = 0x77;
inline constexpr unsigned kVkF12 = 0x7B;

// The virtual key of an X key symbol (as GDK key values are); 0 when the
// symbol has none.
unsigned VirtualKeyFromKeysym(uint32_t keysym);
// The X key symbol that produces a virtual key (for grabbing it); 0 if none.
uint32_t KeysymFromVirtualKey(unsigned vk);

}  // namespace platform
