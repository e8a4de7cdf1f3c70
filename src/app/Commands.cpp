#include <string>

#include "app/Commands.h"
#include "phone/HostCommand.h"

namespace zept {

std::string FormatDialNumber(const std::string& number) {
  if (number.size() > 10 && number[0] == '7') return "+" + number;
  return number;
}

namespace {

// Characters of a dial string the phone skips (V.250): the ways people
// write a number, "+7 916 123-45-67" or "8(916)1234567".
bool IsNumberFormatting(char c) {
  return c == ' ' || c == '-' || c == '(' || c == ')' || c == '.';
}

}  // namespace

bool IsDialString(const std::string& number) {
  for (char c : number) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd') ||
                    c == '+' || c == '*' || c == '#' || c == ',' || c == 'T' || c == 't' ||
                    c == 'P' || c == 'p' || c == 'W' || c == 'w' || c == '!' || c == '@' ||
                    IsNumberFormatting(c);
    if (!ok) return false;
  }
  return true;
}

std::string DialledDigits(const std::string& number) {
  std::string digits;
  for (char c : number) {
    if ((c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && digits.empty()))
      digits += c;
  }
  return digits;
}

bool IsServiceCode(const std::string& number) {
  // Decided on what the phone dials: "*21*1#a" and "**21*+7916…#+" are
  // "*21*1#" and "**21*7916…#" on the network.
  const std::string d = DialledDigits(number);
  if (d.empty()) return false;
  if (d.back() == '#') return true;
  const std::size_t first = d[0] == '+' ? 1 : 0;
  return first < d.size() && (d[first] == '*' || d[first] == '#') &&
         d.find('#', first) != std::string::npos;
}

bool IsToneString(const std::string& tones) {
  if (tones.empty() || tones.size() > kMaxTones) return false;
  for (char c : tones) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'D') || c == '*' || c == '#';
    if (!ok) return false;
  }
  return true;
}

void InterpretCommand(const std::string& text,
                      const std::function<std::string(const std::string&)>& upper,
                      std::uint8_t& command, std::string& dialNumber, std::string& tones) {
  const std::string u = upper(text);
  if (u == "ANSWER") {
    command = kCommandAnswer;
  } else if (u == "CANCEL") {
    command = kCommandHangup;
  } else if (u == "DIAL") {
    command = kCommandDial;  // redials the number of the last "DIAL" + number
  } else if (u.size() > 4 && u.compare(0, 4, "DIAL") == 0) {
    // The number goes into an AT command line: refuse what is no dial string.
    const std::string number = text.substr(4);
    if (number.size() > kMaxDialLength || !IsDialString(number) || IsServiceCode(number)) return;
    command = kCommandDial;
    dialNumber = FormatDialNumber(number);
  } else if (u.compare(0, 4, "DTMF") == 0) {
    // Tones go into AT+VTS lines: refuse anything else.
    const std::string t = u.substr(4);
    if (!IsToneString(t)) return;
    command = kCommandTones;
    tones = t;
  }
}

}  // namespace zept
