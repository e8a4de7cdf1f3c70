/*
 * Turns a UCS2 hex number field into plain characters, all or nothing: one bad group returns the
 * field untouched. "002B0037" becomes "+7".
 */
#include "text/DialNumber.h"

#include <cstdint>
#include <cstring>

#include "text/Numbers.h"

namespace zept {

bool IsDialCharacter(char c) {
  static constexpr char kDial[] = "0123456789+*#ABCDpPwWtT,;!@ ";
  // strchr also finds the terminator, so a zero character must be excluded first.
  return c != '\0' && std::strchr(kDial, c) != nullptr;
}

std::string DecodeNumberField(const std::string& field, bool ucs2) {
  if (!ucs2 || field.empty() || field.size() % 4 != 0) return field;
  std::string number;
  number.reserve(field.size() / 4);
  for (std::size_t pos = 0; pos < field.size(); pos += 4) {
    const std::string group = field.substr(pos, 4);
    for (char c : group)
      if (DigitValue(c, /*hex=*/true) < 0) return field;
    const std::uint16_t unit = HexUnit(group);
    // The range is tested before narrowing: 0x0130 would otherwise pass as 0x30, the digit 0.
    if (unit > 0x7F || !IsDialCharacter(static_cast<char>(unit))) return field;
    number.push_back(static_cast<char>(unit));
  }
  return number;
}

}  // namespace zept
