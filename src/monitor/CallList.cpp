#include "monitor/CallList.h"

namespace zept {
namespace {

int Rank(std::uint8_t stat) {
  switch (stat) {
    case kCallWaiting:
    case kCallIncoming:
      return 0;
    case kCallDialling:
    case kCallAlerting:
      return 1;
    case kCallActive:
      return 2;
    case kCallHeld:
      return 3;
    default:
      // A state no phone should send ranks as an active call: it is shown as
      // one (state 4), as a single call of it always was.
      return 2;
  }
}

}  // namespace

const TCall* ShownCall(const TCallList& calls) {
  const TCall* shown = nullptr;
  for (const TCall& c : calls)
    if (!shown || Rank(c.stat) < Rank(shown->stat)) shown = &c;
  return shown;
}

bool HasCall(const TCallList& calls, std::uint8_t stat) {
  for (const TCall& c : calls)
    if (c.stat == stat) return true;
  return false;
}

std::string HoldCommand(const TCallList& calls, HostCommand command) {
  if (command != kCommandAnswer && command != kCommandHangup) return {};
  const bool held = HasCall(calls, kCallHeld);
  if (calls.size() < 2 && !held) return {};
  if (command == kCommandAnswer) return "AT+CHLD=2";
  // Beside another call an incoming one waits, whatever the phone calls it.
  if (HasCall(calls, kCallWaiting) || HasCall(calls, kCallIncoming)) return "AT+CHLD=0";
  // Active (or dialling) and held: that call ends and the held one comes back.
  // Held only: releasing "all held" ends them.
  for (const TCall& c : calls)
    if (c.stat != kCallHeld) return "AT+CHLD=1";
  return "AT+CHLD=0";
}

}  // namespace zept
