/*
 * Checks the chain of APU port read observers: each is called in the order added, with the port
 * and a pointer to the value, may change that value, and returning true stops the chain. TearDown
 * removes every callback used here so each test starts with an empty shared chain. The last test
 * checks how the last frame's length in periods depends on extended frame timing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/guest/apu_observers.h"

namespace {

std::vector<int> g_calls;
bool obs_a(uint32_t, uint8_t *v) { g_calls.push_back(1); *v ^= 1; return false; }
bool obs_b(uint32_t, uint8_t *v) { g_calls.push_back(2); *v ^= 2; return true; }
bool obs_c(uint32_t, uint8_t *) { g_calls.push_back(3); return false; }

template <int N>
bool obs_n(uint32_t, uint8_t *) { return false; }

struct ObserverTest : ::testing::Test {
  void TearDown() override {
    for (auto *cb : {obs_a, obs_b, obs_c, obs_n<1>, obs_n<2>, obs_n<3>, obs_n<4>, obs_n<5>,
                     obs_n<6>, obs_n<7>, obs_n<8>, obs_n<9>})
      RtlRemoveApuPortReadObserver(cb);
    g_calls.clear();
  }
};

TEST_F(ObserverTest, ChainRunsInOrderUntilOneTakesTheRead) {
  ASSERT_TRUE(RtlAddApuPortReadObserver(obs_a));
  ASSERT_TRUE(RtlAddApuPortReadObserver(obs_b));
  ASSERT_TRUE(RtlAddApuPortReadObserver(obs_c));
  // 0x10 ^ 1 ^ 2 gives 0x13; obs_b takes the read, so obs_c is not called.
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x10), 0x13);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 2}));
  // Removing the second keeps the first and third in order.
  RtlRemoveApuPortReadObserver(obs_b);
  g_calls.clear();
  EXPECT_EQ(rtl_apu_port_observers_read(0x2140, 0x10), 0x11);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 3}));
}

TEST_F(ObserverTest, DuplicatesAndCapacity) {
  EXPECT_FALSE(RtlAddApuPortReadObserver(nullptr));
  EXPECT_TRUE(RtlAddApuPortReadObserver(obs_n<1>));
  // Adding the same callback a second time still reports success.
  EXPECT_TRUE(RtlAddApuPortReadObserver(obs_n<1>));
  for (auto *cb : {obs_n<2>, obs_n<3>, obs_n<4>, obs_n<5>, obs_n<6>, obs_n<7>, obs_n<8>})
    EXPECT_TRUE(RtlAddApuPortReadObserver(cb));
  // After obs_n<1> through obs_n<8> the chain refuses another.
  EXPECT_FALSE(RtlAddApuPortReadObserver(obs_n<9>));
}

TEST(FrameTimeline, LastFramePeriods) {
  g_extended_frame_timing = 0;
  // With extended timing off the answer is 1.0, even for a clock three periods long.
  g_apu_frame_clock[3] = 17088 * 3;
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
  RtlEnableExtendedFrameTiming();
  g_apu_frame_clock[3] = 17088 + 8544;
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.5);
  rtl_apu_frame_timeline_clear();
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
  // The flag is shared, so it is switched off again for later tests.
  g_extended_frame_timing = 0;
}

}  // namespace
