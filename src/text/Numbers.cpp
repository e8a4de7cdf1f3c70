/*
 * Turns digits in text into numbers without exceptions: DigitValue judges one character, and the
 * parsers below build on its -1. Each parser has its own answer for bad input, the caller's
 * default or 0.
 */
#include "text/Numbers.h"

#include <cstdint>

#include "platform/Ascii.h"

namespace zept {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint16_t HexUnit(const std::string& group) {
  std::uint32_t v = 0;
  for (char c : group) {
    const int d = DigitValue(c, /*hex=*/true);
    if (d < 0) return 0;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  // Only the low 16 bits stay: "10041" gives 0x0041. An empty group gives 0.
  return static_cast<std::uint16_t>(v);
}

std::int32_t StrToIntDef(const std::string& text, std::int32_t def, bool allowHex) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (allowHex && i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (allowHex && i + 1 < text.size() && text[i] == '0' &&
             (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A lone sign or a bare "$" ends here.
  if (i == text.size()) return def;
  // A minus sign admits one more, so "-2147483648" parses; "$FFFFFFFF" passes as a bit pattern and
  // gives -1.
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], hex);
    if (d < 0) return def;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    // Checked after each digit, so the 64-bit value cannot overflow.
    if (value > limit) return def;
  }
  auto bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

std::uint32_t ComNumber(const std::string& name) {
  if (name.size() < 4 || !StartsWithAscii(name, "COM")) return 0;
  std::uint64_t n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    const int d = DigitValue(name[i], /*hex=*/false);
    if (d < 0) return 0;
    // Past the maximum the sum stops growing, but later characters must still be digits.
    if (n <= UINT32_MAX) n = n * 10 + static_cast<std::uint64_t>(d);
  }
  return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

}  // namespace zept
