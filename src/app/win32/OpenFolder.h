// "Open folder": the folder of ZEPT.exe, where ZEPT.ini and the log are.
#pragma once

#include <windows.h>

namespace zept::win32 {

// Opens the executable's folder in the shell. False when the system does
// not give the executable's path.
bool OpenProgramFolder(HWND owner);

}  // namespace zept::win32
