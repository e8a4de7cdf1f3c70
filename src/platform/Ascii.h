// ASCII case for names the system and the phone give in either case (port
// names, AT replies, device ids): only A-Z and a-z change, so a byte of the
// ANSI code page never turns into another letter.
#pragma once

#include <string>

namespace zept {

char AsciiUpper(char c);
std::string AsciiUpper(std::string s);
// Equal, or `s` begins with `prefix`, with the ASCII case ignored.
bool SameAscii(const std::string& a, const std::string& b);
bool StartsWithAscii(const std::string& s, const std::string& prefix);

}  // namespace zept
