// Numbers written in text: the configuration, the poll replies and the
// phonebook download all read them by the VCL's StrToIntDef rules.
#pragma once

#include <cstdint>
#include <string>

namespace zept {

// Leading blanks, an optional sign, then decimal digits or, with allowHex,
// hexadecimal digits behind "$" or "0x". Anything else, trailing characters
// included, gives `def`. Decimal must fit 32 signed bits; hexadecimal may use
// the whole 32-bit pattern.
std::int32_t StrToIntDef(const std::string& text, std::int32_t def, bool allowHex = true);

// The value of one digit, decimal or (with hex) hexadecimal in either case;
// -1 for any other character.
int DigitValue(char c, bool hex);

// A group of hexadecimal digits (one UCS2 code unit of the phone's names);
// 0 when any character of it is no hexadecimal digit.
std::uint16_t HexUnit(const std::string& group);

// The number of a port name "COM<digits>" ("COM" in any case): 12 for
// "com12", UINT32_MAX for a number beyond it; 0 for any other name.
std::uint32_t ComNumber(const std::string& name);

}  // namespace zept
