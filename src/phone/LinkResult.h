// How one step of the monitor loop ended.
#pragma once

#include <cstdint>

namespace zept {

// Only kLinkDone is success.
using LinkResult = std::int32_t;
constexpr LinkResult kLinkDone = -100;
constexpr LinkResult kLinkNoPort = -99;      // the port does not exist (TComPort::PortMissing)
constexpr LinkResult kLinkReadFailed = -97;  // contacts phase failed, or a read
constexpr LinkResult kLinkOpenFailed = -96;  // open or settings refused, or no answer to ATZ
constexpr LinkResult kLinkSendFailed = -95;  // the status query or a command did not go out whole

}  // namespace zept
