// The pace of attempts on a port that does not reach its phone. A missing
// port (a USB adapter pulled out) fails at once and costs nothing to retry;
// a port that is there but cannot reach its device (a Bluetooth phone out of
// range or switched off) blocks for seconds inside the open and pages the
// phone each time, so its attempts are spaced out. So is a port that opens
// to a phone that answers nothing (a phone that does not trust this PC may
// ask its user at every open).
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
  // The pause after a phone that answered, but not to the initialisation.
  static constexpr std::uint32_t kAnsweredMs = 200;

  // The pause before the next attempt after an open that failed for
  // `cause` after `tookMs`. Each paced attempt in a row waits longer, up to
  // the last step.
  std::uint32_t Failed(ErrorCause cause, std::uint32_t tookMs);
  // The port opened; `heardTick` is the tick of the last byte heard from
  // the port so far. An open alone does not end the pace: only an answer
  // does.
  void Opened(std::uint32_t heardTick) { FHeardAtOpen = heardTick; }
  // The pause before the next open after the initialisation failed, given
  // the tick of the last byte heard now. Nothing heard since the open: the
  // phone is not talking to us, and the attempt is paced like a failed
  // open. Anything heard: the pace starts over.
  std::uint32_t Unanswered(std::uint32_t heardTick);
  // The phone answered, or another port: the next failure starts over.
  void Reset() { FStep = 0; }

 private:
  std::uint32_t Next();  // the pause of this step; the next step waits longer

  std::size_t FStep = 0;
  std::uint32_t FHeardAtOpen = 0;
};

}  // namespace zept
