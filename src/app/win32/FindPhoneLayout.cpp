#include "app/win32/FindPhoneLayout.h"

#include <algorithm>

#include "app/win32/Dpi.h"

namespace zept::win32 {

namespace {

constexpr int kClientWidth = 520;
constexpr int kRows = 7;
constexpr int kLeastRows = 3;

SIZE Measure(HDC dc, const std::u16string& text, UINT format, int width) {
  RECT r{0, 0, width, 0};
  DrawTextW(dc, reinterpret_cast<const wchar_t*>(text.c_str()), static_cast<int>(text.size()), &r,
            format | DT_CALCRECT);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace

std::vector<std::u16string> LongestFindPhoneHeadings(const TextTable& texts) {
  const std::u16string port = u"\\\\.\\COM256";
  const std::u16string found =
      FormatText(texts(IDS_FIND_PHONE_FOUND), {u"COM254, COM255, COM256"});
  auto notWritten = [&](const std::u16string& heading) {
    return FormatText(texts(IDS_FIND_INI_NOT_WRITTEN), {heading});
  };
  return {
      texts(IDS_FIND_SEARCHING),
      notWritten(FormatText(texts(IDS_FIND_NOW_USES), {port}) + u" " + found),
      notWritten(FormatText(texts(IDS_FIND_CONNECTED_ON), {port}) + u" " + found),
      notWritten(texts(IDS_FIND_NO_PHONE) + u" " + FormatText(texts(IDS_FIND_NO_LINK), {port})),
  };
}

int MenuRowHeight(int dpi) {
  // The system's metric is for the system DPI.
  const int system = GetSystemMetrics(SM_CYMENU);
  return MulDiv(system > 0 ? system : 19, dpi, SystemDpi());
}

FindPhoneLayout LayOutFindPhone(HDC dc, HFONT font, const std::vector<std::u16string>& headings,
                                const std::u16string& use, const std::u16string& close, int dpi,
                                SIZE work) {
  auto s = [dpi](int px) { return Scaled(px, dpi); };
  FindPhoneLayout out;
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int text = tm.tmHeight;
  const int margin = s(8);
  // Rows a finger can pick: no lower than the tray menu's.
  out.rowHeight = std::max(MenuRowHeight(dpi), text + s(10));
  const int buttonWidth =
      std::max({s(100), static_cast<int>(Measure(dc, use, DT_SINGLELINE, 0).cx) + s(24),
                static_cast<int>(Measure(dc, close, DT_SINGLELINE, 0).cx) + s(24)});
  const int buttonHeight = std::max(s(30), text + s(14));
  const int least = 2 * buttonWidth + 3 * margin;
  out.client.cx = std::max(least, std::min<int>(s(kClientWidth), work.cx));
  const int inner = out.client.cx - 2 * margin;
  int headingHeight = text;
  for (const std::u16string& h : headings)
    headingHeight = std::max(headingHeight, static_cast<int>(Measure(dc, h, kHeadingFormat, inner).cy));
  SelectObject(dc, old);

  const int edges = 2 * GetSystemMetrics(SM_CYEDGE);
  const int fixed = margin + headingHeight + margin + edges + margin + buttonHeight + margin;
  int rows = kRows;
  while (rows > kLeastRows && fixed + rows * out.rowHeight > work.cy) --rows;
  out.heading = {margin, margin, margin + inner, margin + headingHeight};
  const int listTop = out.heading.bottom + margin;
  out.list = {margin, listTop, margin + inner, listTop + rows * out.rowHeight + edges};
  const int buttonTop = out.list.bottom + margin;
  const int right = out.client.cx - margin;
  out.close = {right - buttonWidth, buttonTop, right, buttonTop + buttonHeight};
  out.use = {out.close.left - margin - buttonWidth, buttonTop, out.close.left - margin,
             buttonTop + buttonHeight};
  out.client.cy = out.close.bottom + margin;
  return out;
}

}  // namespace zept::win32
