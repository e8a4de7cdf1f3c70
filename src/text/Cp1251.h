// Windows-1251, the code page of the program's own texts (the status texts
// are stored in it), converted without asking the system: on a Windows whose
// ANSI code page is another one, the ANSI conversions would misread them.
#pragma once

#include <string>

namespace zept {

std::u16string Cp1251ToUtf16(const std::string& text);
// Characters 1251 lacks become "?".
std::string Utf16ToCp1251(const std::u16string& text);

}  // namespace zept
