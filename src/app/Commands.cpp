#include <string>

#include "app/Unit1.h"

namespace zept {

std::string FormatDialNumber(const std::string& number) {
  if (number.size() > 10 && number[0] == '7') return "+" + number;
  return number;
}

bool IsDialString(const std::string& number) {
  for (char c : number) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd') ||
                    c == '+' || c == '*' || c == '#' || c == ',' || c == 'T' || c == 't' ||
                    c == 'P' || c == 'p' || c == 'W' || c == 'w' || c == '!' || c == '@';
    if (!ok) return false;
  }
  return true;
}

void InterpretCommand(const std::string& text,
                      const std::function<std::string(const std::string&)>& upper,
                      std::uint8_t& command, std::string& dialNumber) {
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
    if (!IsDialString(number)) return;
    command = kCommandDial;
    dialNumber = FormatDialNumber(number);
  }
}

}  // namespace zept
