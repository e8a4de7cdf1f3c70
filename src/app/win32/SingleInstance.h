// How one ZEPT of a logon knows of another: the mutex the running one holds
// from its start to its end, and the message a second start sends it.
#pragma once

namespace zept::win32 {

// Local\ is the logon session's namespace (also on XP), so each user of a
// shared machine runs a ZEPT of their own. Whoever finds it held knows that
// a ZEPT runs in this session.
constexpr const char* kInstanceMutexName = "Local\\ZEPT.Instance";

// The running ZEPT's main window, looked for by this class and the caption
// "ZEPT" (a ZEPT of a build before the mutex has only that).
constexpr const char* kWindowClass = "TZEPT_Form";

// Registered message (RegisterWindowMessageA) that a second start posts to
// the running ZEPT's window: show the status window.
constexpr const char* kShowStatusMessageName = "ZEPT.ShowStatus";

}  // namespace zept::win32
