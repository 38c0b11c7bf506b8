/* SPDX-License-Identifier: MIT */
/* One-shot timer: the virtual clock records instead of blocking; the real clock blocks. */
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "cutils/timer.h"

namespace {

struct timer_deleter {
    void operator()(cu_timer *t) const { cu_timer_free(t); }
};
using timer_ptr = std::unique_ptr<cu_timer, timer_deleter>;

uint64_t monotonic_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

TEST(VirtualClock, WaitReturnsAtOnceAndRecordsTheDuration)
{
    cu_clock_use_virtual(true);
    ASSERT_TRUE(cu_clock_is_virtual());
    cu_clock_reset_counters();
    timer_ptr timer(cu_timer_new());
    ASSERT_NE(timer, nullptr);

    const uint64_t start = monotonic_ms();
    ASSERT_TRUE(cu_timer_set(timer.get(), 750));
    ASSERT_TRUE(cu_timer_wait(timer.get()));
    ASSERT_TRUE(cu_timer_set(timer.get(), 250));
    ASSERT_TRUE(cu_timer_wait(timer.get()));
    EXPECT_LT(monotonic_ms() - start, 200u);
    EXPECT_EQ(cu_clock_waited_ms(), 1000u);
    EXPECT_EQ(cu_clock_wait_count(), 2u);

    // The deadline has passed now: a second wait does not block again.
    ASSERT_TRUE(cu_timer_wait(timer.get()));
    EXPECT_EQ(cu_clock_waited_ms(), 1000u);
    EXPECT_EQ(cu_clock_wait_count(), 2u);

    cu_clock_reset_counters();
    EXPECT_EQ(cu_clock_waited_ms(), 0u);
    EXPECT_EQ(cu_clock_wait_count(), 0u);
}

TEST(VirtualClock, AdvancingTimeShortensOrSkipsTheWait)
{
    cu_clock_use_virtual(true);
    timer_ptr timer(cu_timer_new());
    ASSERT_TRUE(cu_timer_set(timer.get(), 750));
    cu_clock_advance_ms(500);
    ASSERT_TRUE(cu_timer_wait(timer.get()));
    EXPECT_EQ(cu_clock_waited_ms(), 250u);

    ASSERT_TRUE(cu_timer_set(timer.get(), 100));
    cu_clock_advance_ms(100); // deadline reached exactly
    ASSERT_TRUE(cu_timer_wait(timer.get()));
    EXPECT_EQ(cu_clock_waited_ms(), 250u);
    EXPECT_EQ(cu_clock_wait_count(), 1u);
}

TEST(VirtualClock, RearmingReplacesTheDeadline)
{
    cu_clock_use_virtual(true);
    timer_ptr timer(cu_timer_new());
    ASSERT_TRUE(cu_timer_set(timer.get(), 750));
    ASSERT_TRUE(cu_timer_set(timer.get(), 10));
    ASSERT_TRUE(cu_timer_wait(timer.get()));
    EXPECT_EQ(cu_clock_waited_ms(), 10u);
}

TEST(Timer, UnarmedAndNullTimers)
{
    cu_clock_use_virtual(true);
    timer_ptr timer(cu_timer_new());
    EXPECT_TRUE(cu_timer_wait(timer.get())) << "never armed: returns at once";
    EXPECT_EQ(cu_clock_wait_count(), 0u);
    EXPECT_FALSE(cu_timer_wait(nullptr));
    EXPECT_FALSE(cu_timer_set(nullptr, 10));
    cu_timer_free(nullptr);
}

TEST(RealClock, FiftyMillisecondWaitReallyBlocks)
{
    cu_clock_use_virtual(false);
    ASSERT_FALSE(cu_clock_is_virtual());
    timer_ptr timer(cu_timer_new());
    const uint64_t start = monotonic_ms();
    ASSERT_TRUE(cu_timer_set(timer.get(), 50));
    ASSERT_TRUE(cu_timer_wait(timer.get()));
    EXPECT_GE(monotonic_ms() - start, 50u);
    EXPECT_EQ(cu_clock_wait_count(), 1u);
    EXPECT_EQ(cu_clock_waited_ms(), 0u) << "only the virtual clock adds up waits";

    // A zero-length timer returns at once.
    ASSERT_TRUE(cu_timer_set(timer.get(), 0));
    ASSERT_TRUE(cu_timer_wait(timer.get()));
}

} // namespace
