// The command the host left for the phone (FCommand).
#pragma once

#include <cstdint>

namespace zept {

using HostCommand = std::uint8_t;
// Codes in this order, from 0.
enum : HostCommand { kCommandNone, kCommandAnswer, kCommandHangup, kCommandDial, kCommandTones };

}  // namespace zept
