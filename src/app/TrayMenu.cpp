#include "app/TrayMenu.h"

#include "app/Unit1.h"

namespace zept {

std::string TrayTip(const TZEPT_Form& form) {
  const std::string dash = " \x97 ";  // em dash in 1251
  return "ZEPT" + dash + form.lblStatus.Caption + dash + form.FPortName;
}

std::vector<TrayMenuItem> TrayMenuItems() {
  return {
      {kTrayShowStatus, "Show status"},
      {kTrayOpenFolder, "Open folder"},
      {kTrayFindPhone, "Find phone\x85"},  // ellipsis in 1251: it opens a window
      {kTraySeparator, ""},
      {kTrayExit, "Exit"},
  };
}

}  // namespace zept
