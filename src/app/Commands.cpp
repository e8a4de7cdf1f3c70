#include <string>

#include "app/Unit1.h"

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

bool IsServiceCode(const std::string& number) {
  // What the phone dials last counts: formatting, pauses and modifiers
  // behind the "#" (" ", ",", "T", "p", "w", "!", "@", "D" …) hide nothing.
  const std::size_t last = number.find_last_of("0123456789*#+ABCabc");
  return last != std::string::npos && number[last] == '#';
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
    if (!IsDialString(number) || IsServiceCode(number)) return;
    command = kCommandDial;
    dialNumber = FormatDialNumber(number);
  }
}

}  // namespace zept
