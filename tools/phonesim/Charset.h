// Text conversions a phone makes between its UTF-8 phonebook data and the
// character set the terminal selected with +CSCS.
#pragma once

#include <string>

namespace zept::phonesim {

// Decodes UTF-8 into UTF-16 code units; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& utf8);

// "UCS2": four upper-case hex digits per UTF-16 code unit.
std::string EncodeUcs2Hex(const std::string& utf8);
// "GSM": one byte per character of the GSM 7-bit default alphabet; what it
// lacks becomes "?".
std::string EncodeGsm(const std::string& utf8);
// "IRA": 7-bit ASCII; anything else becomes "?".
std::string EncodeIra(const std::string& utf8);

// Encodes `utf8` in the named character set ("UCS2", "GSM", "IRA"); a
// double quotation mark, which would end the quoted string, becomes "?".
std::string EncodeText(const std::string& charset, const std::string& utf8);

}  // namespace zept::phonesim
