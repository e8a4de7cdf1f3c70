/*
 * Converts between Windows-1251 and UTF-16 one unit at a time, so the length is the same on both
 * sides. ASCII passes unchanged, the block from U+0410 to U+044F maps by a fixed offset, and kHigh
 * serves the rest in both directions, indexed one way and searched the other.
 */
#include "text/Cp1251.h"

namespace zept {

namespace {

// 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F. 0x98 is unassigned and
// kept as U+0098, as Windows' own table does.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

char16_t Unit(unsigned char c) {
  if (c < 0x80) return c;
  // 0xE0 gives 0x0410 + 0x20 = 0x0430.
  if (c >= 0xC0) return static_cast<char16_t>(0x0410 + (c - 0xC0));
  return kHigh[c - 0x80];
}

}  // namespace

std::u16string Cp1251ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  // Plain char may be signed; without the cast, bytes from 0x80 up would not keep their values.
  for (char c : text) out.push_back(Unit(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf16ToCp1251(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t u : text) {
    // Stays when no branch finds a match; a surrogate pair therefore becomes two question marks.
    char byte = '?';
    if (u < 0x80) {
      byte = static_cast<char>(u);
    } else if (u >= 0x0410 && u <= 0x044F) {
      byte = static_cast<char>(0xC0 + (u - 0x0410));
    } else {
      for (int i = 0; i < 64; ++i)
        if (kHigh[i] == u) byte = static_cast<char>(0x80 + i);
    }
    out.push_back(byte);
  }
  return out;
}

}  // namespace zept
