// A phone that stopped answering behind a port that stays open. A Bluetooth
// port whose phone has left the car goes on taking writes and giving reads of
// nothing; each status query then ends in silence, which alone is no failure
// (a slow phone answers after the reply wait). Silence past a bound, with
// status queries sent into it, is a lost link.
#pragma once

#include <cstdint>

#include "phone/LinkResult.h"

namespace zept {

class TReadThread;

class TSilenceWatch {
 public:
  // No byte at all from the phone for this long...
  static constexpr std::uint32_t kSilenceMs = 10000;
  // ...while at least this many status queries went out.
  static constexpr int kQueries = 3;

  // A status query went out; `heard` is the tick of the phone's last byte.
  void QuerySent(std::uint32_t heard);
  // Whether the phone has been silent past the bound at `now`.
  bool Lost(std::uint32_t heard, std::uint32_t now) const;
  // Status queries sent since the phone's last byte.
  int Queries() const { return FQueries; }

 private:
  std::uint32_t FHeard = 0;
  int FQueries = 0;
};

// The end of a status reply that brought no final line: the link is lost
// (-97, written to the log) once the phone has been silent past the bound,
// and the step completed (-100) otherwise.
LinkResult QuietReplyResult(TReadThread& thread);

}  // namespace zept
