// How long a suspend notice may hold the monitor. A real suspend sleeps
// within seconds of its notice, but any program can send one; a notice with
// no resume after it would otherwise stop the phone being served for good.
#pragma once

#include <cstdint>
#include <string>

namespace zept {

class TZEPT_Form;
class TReadThread;

class TSuspendBound {
 public:
  static constexpr std::uint32_t kLimitMs = 30000;

  // A suspend notice at `now`: true when it holds the monitor. A repeated
  // notice keeps the first one's time; after a hold that ran out, notices
  // hold nothing until a resume notice has come.
  bool Suspended(std::uint32_t now);
  void Resumed();
  bool Held() const { return FHeld; }
  // True once, when a hold has lasted kLimitMs with no resume: it ends.
  bool Expired(std::uint32_t now);
  // True once after an expiry, for the log record.
  bool TakeExpiry();

 private:
  bool FHeld = false;
  bool FSpent = false;
  bool FExpiryNoted = true;
  std::uint32_t FSince = 0;
};

// The window's side. A held monitor serves no phone, so while held the host
// and the status window show no link, never the state of before.
void SuspendNotice(TZEPT_Form& form);
void ResumeNotice(TZEPT_Form& form);
// From the window's timer: ends a hold that ran out, and keeps "no link"
// shown while one lasts.
void KeepSuspendBound(TZEPT_Form& form);
// From a hand-over: the log record of an expiry, once, for the monitor to
// write (the log is the monitor's); empty when there is none.
std::string SuspendExpiryNote(TZEPT_Form& form);

}  // namespace zept
