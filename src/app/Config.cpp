#include <cstdint>
#include <string>

#include "app/Unit1.h"

namespace zept {

std::string ConfigFileNameFor(const std::string& exePath) {
  // Exactly four characters go, whatever the extension looks like.
  const std::size_t keep = exePath.size() > 4 ? exePath.size() - 4 : 0;
  return exePath.substr(0, keep) + ".ini";
}

std::string DefaultPicsPath(const std::string& exePath) {
  return ExtractFileDir(exePath) + kPathDelim + "phonepics" + kPathDelim;
}

namespace {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t ProfileInt(const std::string& text, std::int32_t def) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) return def;
  // Decimal must fit a signed 32-bit value; hex may use all 32 bits.
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int d = DigitValue(text[i], hex);
    if (d < 0) return def;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    if (value > limit) return def;
  }
  auto bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

}  // namespace zept
