/*
 * Checks the pause between attempts to open a port, given why the last one failed and how long it
 * took. Each case feeds its attempts in order to one pace object, which remembers its step between
 * calls, and compares the pauses returned.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/OpenPace.h"

namespace zept {
namespace {

// One attempt: the cause of the open's failure and how long it took; None
// stands for a successful open.
struct Attempt {
  ErrorCause cause;
  std::uint32_t tookMs;
};
constexpr ErrorCause kOpened = ErrorCause::None;
constexpr ErrorCause kMissing = ErrorCause::NotFound;
constexpr ErrorCause kAway = ErrorCause::Unreachable;

TEST(OpenPace, PausesGrowForOpensThatBlockOrAreRefused) {
  struct Case {
    const char* what;
    std::vector<Attempt> attempts;
    std::vector<std::uint32_t> pauses;  // after each failed attempt
  };
  // Slow or refused opens climb the steps 1000, 2000, 5000, 10000 and stay at the last. A missing
  // port gets 100 ms if the answer took at most 1000 ms; at 1001 it climbs like the rest. In the
  // mixed case 100 comes between 1000 and 2000, so the quick answer neither advances nor resets
  // the step.
  const Case cases[] = {
      {"no such port, at once", {{kMissing, 0}, {kMissing, 30}, {kMissing, 1000}}, {100, 100, 100}},
      {"semaphore time-out after 5 s",
       {{kAway, 5000}, {kAway, 5000}, {kAway, 5000}, {kAway, 5000}, {kAway, 5000}, {kAway, 5000}},
       {1000, 2000, 5000, 10000, 10000, 10000}},
      {"refused at once: device not connected, busy, settings refused",
       {{kAway, 0}, {ErrorCause::Denied, 0}, {ErrorCause::Other, 0}},
       {1000, 2000, 5000}},
      {"no such port, but only after trying", {{kMissing, 1001}, {kMissing, 7000}}, {1000, 2000}},
      {"a quick missing port keeps the step", {{kAway, 7000}, {kMissing, 0}, {kAway, 7000}},
       {1000, 100, 2000}},
      {"an open resets the pace", {{kAway, 7000}, {kAway, 7000}, {kOpened, 0}, {kAway, 7000}},
       {1000, 2000, 1000}},
      {"a path that leads nowhere is paced", {{ErrorCause::NoPath, 0}, {ErrorCause::NoPath, 0}},
       {1000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOpenPace pace;
    std::vector<std::uint32_t> got;
    for (const Attempt& a : c.attempts) {
      if (a.cause == kOpened) pace.Reset();
      else got.push_back(pace.Failed(a.cause, a.tookMs));
    }
    EXPECT_EQ(got, c.pauses);
  }
}

}  // namespace
}  // namespace zept
