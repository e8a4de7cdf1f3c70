// How one ZEPT of a logon knows of another: the mutex the running one holds
// from its start to its end, and the message a second start sends it.
#pragma once

#include <windows.h>

namespace zept::win32 {

// Local\ is the logon session's namespace (also on XP), so each user of a
// shared machine runs a ZEPT of their own. The running ZEPT owns it; a
// start waits on it for a ZEPT that is ending.
constexpr const char* kInstanceMutexName = "Local\\ZEPT.Instance";

// The running ZEPT's main window, looked for by this class and the caption
// "ZEPT" (a ZEPT of a build before the mutex has only that).
constexpr const char* kWindowClass = "TZEPT_Form";

// Registered message (RegisterWindowMessageA) that a second start sends to
// the running ZEPT's window: show the status window. A window that will
// show it answers kShowStatusAnswer; one that is closing answers 0.
constexpr const char* kShowStatusMessageName = "ZEPT.ShowStatus";
constexpr LRESULT kShowStatusAnswer = 0x5A45;

// Registered message that /findphone sends to the running ZEPT's window.
// The answer: a global atom naming the port ZEPT uses in its low word, and
// kLinkConnected when its link to the phone is up there; 0 when closing.
constexpr const char* kLinkPortMessageName = "ZEPT.LinkPort";
constexpr LRESULT kLinkConnected = 0x10000;

// A start's bounds: the wait for the window of a ZEPT whose mutex is held,
// for its answer, and for the mutex of a ZEPT that is ending.
constexpr DWORD kFindWindowMs = 5000;
constexpr DWORD kAnswerMs = 3000;
constexpr DWORD kEndingWaitMs = 15000;

enum class StartDecision {
  Run,          // this start owns the mutex
  AnotherRuns,  // the running ZEPT was told to show itself
  LockHeld,     // the mutex is held, and no ZEPT window came
  StillEnding,  // a ZEPT that is ending (or does not answer) kept the mutex
};

// Exit codes of a start that does not run.
constexpr int kExitLockHeld = 2;
constexpr int kExitStillEnding = 3;

// Decides, waiting within the bounds above. On Run, `*mutex` is the owned
// mutex, to be held until the process ends.
StartDecision ClaimInstance(HANDLE* mutex);

}  // namespace zept::win32
