// Number fields as phones send them: in plain text, or, once the phone took
// UCS2 as its character set, as UCS2 hex like the names (27.007 puts
// <number> in the selected set, and some phones do so literally).
#pragma once

#include <string>

namespace zept {

// A character of a dial string (V.250 and 27.007): the digits, "+", "*",
// "#", A to D, the pause, wait, tone and flash modifiers "p P w W t T , ! @",
// ";", and the blank that plain number fields may hold too.
bool IsDialCharacter(char c);

// With `ucs2` (agreed with the phone), a field of UCS2 hex whose every code
// unit is a dial character is decoded; any other field, and every field
// without `ucs2`, is kept byte for byte: "0045" (E) is no number, and
// without UCS2 "8999" is a number, not a code unit.
std::string DecodeNumberField(const std::string& field, bool ucs2);

}  // namespace zept
