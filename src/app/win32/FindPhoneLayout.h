// Where the Find phone window puts its controls at a DPI: the heading, the
// list of rows under it, and below on the right "Use this port" and
// "Close", as large as each other. Nothing is cut and nothing overlaps.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/Texts.h"

namespace zept::win32 {

// As a static control draws its text (SS_LEFT).
constexpr UINT kHeadingFormat = DT_LEFT | DT_NOPREFIX | DT_WORDBREAK | DT_EXPANDTABS;

struct FindPhoneLayout {
  SIZE client{};
  RECT heading{}, list{}, use{}, close{};
  int rowHeight = 0;  // of one row of the list
};

// The longest headings the window shows, in the language of `texts`.
std::vector<std::u16string> LongestFindPhoneHeadings(const TextTable& texts);

// The height of a row of the tray menu at `dpi`.
int MenuRowHeight(int dpi);

// `headings`: the longest headings the window may show, each kept whole.
// `work`: the largest client area the screen leaves; the list shows fewer
// rows (not fewer than three) rather than leave it.
FindPhoneLayout LayOutFindPhone(HDC dc, HFONT font, const std::vector<std::u16string>& headings,
                                const std::u16string& use, const std::u16string& close, int dpi,
                                SIZE work);

}  // namespace zept::win32
