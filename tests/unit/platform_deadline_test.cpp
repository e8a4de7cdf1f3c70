/*
 * Checks that a deadline counts elapsed 32-bit ticks, so it ends exactly at its limit even across
 * the wrap to zero.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Fakes.h"
#include "platform/Deadline.h"

namespace zept {
namespace {

TEST(Deadline, OverAtItsLimitAcrossTheTicksWrap) {
  for (std::uint32_t start : {0u, 1000u, 0xFFFFFFFFu - 1500u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(start);
    // From 0xFFFFFFFF - 1500 the limit falls at tick 1499, numerically below the start.
    const TDeadline d(start, 3000);
    EXPECT_FALSE(d.Expired(start));
    EXPECT_FALSE(d.Expired(start + 2999u));
    EXPECT_TRUE(d.Expired(start + 3000u));
    EXPECT_TRUE(d.Expired(start + 100000u));
    EXPECT_EQ(TicksSince(start, start + 2999u), 2999u);
  }
  const TDeadline none(5, 0);
  EXPECT_TRUE(none.Expired(5));
}

TEST(Deadline, StartsOnTheClockAndRestarts) {
  fakes::VirtualClock clock((std::uint64_t{1} << 32) - 10);
  TDeadline d(clock, 100);
  clock.Sleep(99);
  EXPECT_FALSE(d.Expired(clock));
  // Without the restart, 198 ticks would have passed by the next check, beyond the limit of 100.
  d.Restart(clock.Tick());
  clock.Sleep(99);
  EXPECT_FALSE(d.Expired(clock));
  clock.Sleep(1);
  EXPECT_TRUE(d.Expired(clock));
}

}  // namespace
}  // namespace zept
