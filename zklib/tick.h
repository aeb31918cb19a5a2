#pragma once
// A 64-bit millisecond clock that survives the wrap of the 32-bit tick.
//
// The 32-bit source (monotonic milliseconds, truncated) wraps after about
// 49.7 days; GetTick64 counts each wrap once, lock-free, so it keeps growing.
// Thread: any.

#include <cstdint>

namespace zklib {

using TickSource = uint32_t (*)();

// Milliseconds since the clock's base reading (0 at start-up).
uint64_t GetTick64();

// The default 32-bit millisecond tick.
uint32_t SystemTick32();

// Replaces the 32-bit source and takes new base and last readings from it
// (wrap offset back to 0). For tests; nullptr restores the system tick.
void SetTickSource(TickSource source);

}  // namespace zklib
