// Integer reading shared by the configuration, the poll cycle and the
// phonebook download: the VCL's StrToIntDef rules.
#pragma once

#include <cstdint>
#include <string>

namespace zept {

// Leading blanks, an optional sign, then decimal digits or, with allowHex,
// hexadecimal digits behind "$" or "0x". Anything else, trailing characters
// included, gives `def`. Decimal must fit 32 signed bits; hexadecimal may use
// the whole 32-bit pattern.
std::int32_t StrToIntDef(const std::string& text, std::int32_t def, bool allowHex = true);

// Removes leading and trailing characters with codes 0 to 32.
std::string TrimControls(const std::string& text);

}  // namespace zept
