// Waits measured on the platform's 32-bit millisecond tick. The tick wraps
// (after 49.7 days, as GetTickCount does), so every difference is taken
// modulo 2^32: a wait that spans the wrap ends on time.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace zept {

// Milliseconds from `start` to `now`, across the wrap.
inline std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) {
  return static_cast<std::uint32_t>(now - start);
}

// A wait of `limit` ms from the tick `start`: over once that much has passed.
class TDeadline {
 public:
  TDeadline(std::uint32_t start, std::uint32_t limitMs) : FStart(start), FLimit(limitMs) {}
  // A wait that starts now.
  TDeadline(Clock& clock, std::uint32_t limitMs) : TDeadline(clock.Tick(), limitMs) {}

  std::uint32_t Elapsed(std::uint32_t now) const { return TicksSince(FStart, now); }
  bool Expired(std::uint32_t now) const { return Elapsed(now) >= FLimit; }
  // The same wait again, from `now` (a sign of life renews it).
  void Restart(std::uint32_t now) { FStart = now; }

  bool Expired(Clock& clock) const { return Expired(clock.Tick()); }

 private:
  std::uint32_t FStart;
  std::uint32_t FLimit;
};

}  // namespace zept
