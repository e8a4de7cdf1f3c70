// The host's command texts: what a received text asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zept {

// Host command grammar (the codes are in phone/HostCommand.h).
std::string FormatDialNumber(const std::string& number);
// Only characters of a dial string, with the spaces, dashes, brackets and
// dots of a written number: anything else (";", CR, LF, ...) would let the
// sender append commands of its own to the dial line.
bool IsDialString(const std::string& number);
// The number as a phone dials it: digits, "*", "#" and a "+" in front; the
// formatting, dial modifiers, letters and a "+" further on are skipped.
std::string DialledDigits(const std::string& number);
// A supplementary-service or MMI code once dialled ("**21*number#" forwards
// every call, "*#06#", "#31#number"): it ends in "#", or begins with "*" or
// "#" and holds a "#". No host command may send one.
bool IsServiceCode(const std::string& number);
// No phone dials a longer number; a longer text is refused.
constexpr std::size_t kMaxDialLength = 80;
// Tones for a voice menu ("DTMF12#"): 1 to 32 of 0-9, "*", "#", A-D.
constexpr std::size_t kMaxTones = 32;
bool IsToneString(const std::string& tones);
// Applies one received text to the pending command, the dial number and the
// tones; `upper` is the system's ANSI upper-casing.
void InterpretCommand(const std::string& text,
                      const std::function<std::string(const std::string&)>& upper,
                      std::uint8_t& command, std::string& dialNumber, std::string& tones);

}  // namespace zept
