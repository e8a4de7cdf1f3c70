// The calls the phone listed in one status reply (+CLCC), and what the
// host's commands mean while more than one call is up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/StatusReplies.h"
#include "phone/HostCommand.h"

namespace zept {

// +CLCC <stat> codes.
constexpr std::uint8_t kCallActive = 0;
constexpr std::uint8_t kCallHeld = 1;
constexpr std::uint8_t kCallDialling = 2;
constexpr std::uint8_t kCallAlerting = 3;
constexpr std::uint8_t kCallIncoming = 4;
constexpr std::uint8_t kCallWaiting = 5;

// In the order the phone listed them.
using TCallList = std::vector<TCall>;

// The call the front end shows: a waiting or incoming call first, then a
// dialling or alerting one, then an active one, then a held one; the first
// listed among equals. Null for an empty list.
const TCall* ShownCall(const TCallList& calls);
bool HasCall(const TCallList& calls, std::uint8_t stat);

// The +CHLD line for ANSWER or CANCEL with these calls up, or empty when the
// configured command applies (one call, not held; or no call):
//   a call waits (or rings), besides others
//                                   ANSWER AT+CHLD=2   CANCEL AT+CHLD=0
//   active and held, none waiting   ANSWER AT+CHLD=2   CANCEL AT+CHLD=1
//   held calls only                 ANSWER AT+CHLD=2   CANCEL AT+CHLD=0
std::string HoldCommand(const TCallList& calls, HostCommand command);

}  // namespace zept
