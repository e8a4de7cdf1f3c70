// The phone's state as the rooms pass it around and the window shows it.
#pragma once

#include <cstdint>

namespace zept {

// PhoneState: one byte, read as signed where the state is shown (255 is -1).
// A +CPAS activity code of the phone stands for the state of the same number
// (monitor/PollPhone.cpp), so codes other than these can occur.
using PhoneState = std::uint8_t;
constexpr PhoneState kStateReady = 0;
constexpr PhoneState kStateDialling = 3;
constexpr PhoneState kStateConnected = 4;
constexpr PhoneState kStateReadingContacts = 5;
constexpr PhoneState kStateRinging = 6;
constexpr PhoneState kStateCallEnded = 7;
constexpr PhoneState kStateNoLink = 255;

}  // namespace zept
