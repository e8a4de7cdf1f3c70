// The pace of attempts on a port that does not open. A missing port (a USB
// adapter pulled out) fails at once and costs nothing to retry; a port that
// is there but cannot reach its device (a Bluetooth phone out of range or
// switched off) blocks for seconds inside the open and pages the phone each
// time, so its attempts are spaced out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/SystemError.h"

namespace zept {

class TOpenPace {
 public:
  // The pause after a quick "no such port".
  static constexpr std::uint32_t kQuickMs = 100;
  // An open that took longer than this before failing is paced whatever its
  // error: the system was trying to reach something.
  static constexpr std::uint32_t kSlowOpenMs = 1000;

  // The pause before the next attempt after an open that failed for
  // `cause` after `tookMs`. Each paced failure in a row waits longer, up to
  // the last step.
  std::uint32_t Failed(ErrorCause cause, std::uint32_t tookMs);
  // A successful open, or another port: the next failure starts over.
  void Reset() { FStep = 0; }

 private:
  std::size_t FStep = 0;
};

}  // namespace zept
