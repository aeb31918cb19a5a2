#include "zklib/tick.h"

#include <time.h>

#include <atomic>

namespace zklib {
namespace {

struct Clock {
  std::atomic<TickSource> source{&SystemTick32};
  std::atomic<uint32_t> base{SystemTick32()};
  std::atomic<uint32_t> last{base.load()};
  std::atomic<uint64_t> wrap_offset{0};
};

Clock& TheClock() {
  static Clock clock;
  return clock;
}

// Readings are taken during static initialisation, before anything else
// asks for the time.
[[maybe_unused]] const Clock& kInitialised = TheClock();

}  // namespace

uint32_t SystemTick32() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000u;
  return static_cast<uint32_t>(ms);
}

uint64_t GetTick64() {
  Clock& clock = TheClock();
  const uint32_t t = clock.source.load(std::memory_order_relaxed)();
  uint32_t previous = clock.last.load(std::memory_order_acquire);
  // Only the thread whose exchange replaces the previous reading may count
  // a wrap, so one wrap is counted once. A reading taken just before another
  // thread stored a newer one is slightly behind, not wrapped: only a step
  // back by more than half the range is a wrap.
  if (clock.last.compare_exchange_strong(previous, t, std::memory_order_acq_rel) && t < previous &&
      previous - t > 0x80000000u)
    clock.wrap_offset.fetch_add(uint64_t{1} << 32, std::memory_order_acq_rel);
  const int64_t since_base =
      static_cast<int64_t>(t) - static_cast<int64_t>(clock.base.load(std::memory_order_relaxed));
  return static_cast<uint64_t>(since_base) + clock.wrap_offset.load(std::memory_order_acquire);
}

void SetTickSource(TickSource source) {
  Clock& clock = TheClock();
  if (!source) source = &SystemTick32;
  clock.source.store(source);
  clock.base.store(source());
  clock.last.store(clock.base.load());
  clock.wrap_offset.store(0);
}

}  // namespace zklib
