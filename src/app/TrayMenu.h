// The tray icon's tooltip and right-click menu, as window-free data; the
// shell (app/win32) draws them and runs the chosen command.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/Texts.h"

namespace zept {

class TZEPT_Form;

// The most a tray tooltip holds (the shell's 128 units, less the closing zero).
constexpr std::size_t kTrayTipLimit = 127;

// "ZEPT — <status text> — <port>"; without a link, also " — <why>" as the
// status window words it (`texts`), cut at a word to kTrayTipLimit.
std::u16string TrayTip(const TZEPT_Form& form, const TextTable& texts);

enum TrayCommand {
  kTraySeparator = 0,
  kTrayShowStatus = 100,
  kTrayOpenFolder,
  kTrayExit,
  kTrayFindPhone,
};

struct TrayMenuItem {
  TrayCommand command;
  int text;  // id in the string table (app/Texts.h); 0 for the separator
};

// Top to bottom. Items that act on the phone go between "Open folder" and
// the separator above "Exit".
std::vector<TrayMenuItem> TrayMenuItems();

}  // namespace zept
