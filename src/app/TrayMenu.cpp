#include "app/TrayMenu.h"

#include "app/Form.h"
#include "app/StatusDetails.h"
#include "app/Texts.h"
#include "text/Cp1251.h"

namespace zept {

namespace {

// `text` cut to `limit` units at the last space that leaves room for "…";
// a text without such a space is cut where the limit falls.
std::u16string CutAtWord(const std::u16string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = text.rfind(u' ', limit - 1);
  if (end == std::u16string::npos || end == 0) end = limit - 1;
  while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'\u2014' ||
                     text[end - 1] == u',' || text[end - 1] == u':'))
    --end;  // no dangling dash or comma before the ellipsis
  return text.substr(0, end) + u'\u2026';
}

}  // namespace

std::u16string TrayTip(const TZEPT_Form& form, const TextTable& texts) {
  const std::u16string dash = u" \u2014 ";
  std::u16string tip = u"ZEPT" + dash + Cp1251ToUtf16(form.lblStatus.Caption) + dash +
                       Cp1251ToUtf16(form.FPortName);
  if (form.FState == kStateNoLink) {
    const std::u16string why = DescribeStatus(form, texts).condition;
    if (!why.empty()) tip += dash + why;
  }
  return CutAtWord(tip, kTrayTipLimit);
}

std::vector<TrayMenuItem> TrayMenuItems() {
  return {
      {kTrayShowStatus, IDS_TRAY_SHOW_STATUS},
      {kTrayOpenFolder, IDS_TRAY_OPEN_FOLDER},
      {kTrayFindPhone, IDS_TRAY_FIND_PHONE},  // ends with an ellipsis: it opens a window
      {kTraySeparator, 0},
      {kTrayExit, IDS_TRAY_EXIT},
  };
}

}  // namespace zept
