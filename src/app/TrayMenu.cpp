#include "app/TrayMenu.h"

#include "app/Form.h"
#include "app/Texts.h"

namespace zept {

std::string TrayTip(const TZEPT_Form& form) {
  const std::string dash = " \x97 ";  // em dash in 1251
  return "ZEPT" + dash + form.lblStatus.Caption + dash + form.FPortName;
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
