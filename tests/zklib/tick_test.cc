/*
 * Checks that GetTick64 counts from the moment a tick source is set, keeps counting across the
 * 32-bit wrap of that source, and never runs backwards on the system clock.
 */
#include "zklib/tick.h"

#include <gtest/gtest.h>

namespace {

uint32_t g_now = 0;
uint32_t FakeTick() {
  return g_now;
}

class TickTest : public ::testing::Test {
 protected:
  // Restores the system clock so a fake source cannot leak into the next test.
  void TearDown() override { zklib::SetTickSource(nullptr); }
};

TEST_F(TickTest, ZeroAtBaseAndFollowsTheSource) {
  g_now = 1000;
  zklib::SetTickSource(&FakeTick);
  EXPECT_EQ(zklib::GetTick64(), 0u);
  g_now = 1500;
  EXPECT_EQ(zklib::GetTick64(), 500u);
}

TEST_F(TickTest, SurvivesTheThirtyTwoBitWrap) {
  g_now = 0xFFFFFFFFu - 15;  // 2^32 - 16
  zklib::SetTickSource(&FakeTick);
  EXPECT_EQ(zklib::GetTick64(), 0u);
  // 16 ticks to reach the wrap plus 16 after it give 32.
  g_now = 16;
  EXPECT_EQ(zklib::GetTick64(), 32u);
  EXPECT_EQ(zklib::GetTick64(), 32u);  // the same wrap is counted once
  g_now = 0xFFFFFFF0u;
  const uint64_t before_second_wrap = zklib::GetTick64();
  g_now = 5;
  // From 0xFFFFFFF0 the source needs 16 ticks to wrap, then 5 more: 21.
  EXPECT_EQ(zklib::GetTick64() - before_second_wrap, 21u);
}

TEST_F(TickTest, SystemClockIsMonotonic) {
  zklib::SetTickSource(nullptr);
  uint64_t previous = zklib::GetTick64();
  for (int i = 0; i < 1000; ++i) {
    uint64_t now = zklib::GetTick64();
    ASSERT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
