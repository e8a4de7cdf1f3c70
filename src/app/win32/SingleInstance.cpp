#include "app/win32/SingleInstance.h"

#include <algorithm>

namespace zept::win32 {

namespace {

// The mutex, created owned when it did not exist. Null when the system
// refused it (another user's in this session).
HANDLE CreateInstanceMutex(bool* owned) {
  SetLastError(0);
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kInstanceMutexName);
  *owned = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
  return mutex;
}

// Waits up to `ms` to own the mutex (an abandoned one included: its owner
// ended). A refused one is asked for again until it is gone.
bool WaitOwned(HANDLE* mutex, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD waited = GetTickCount() - start;
    const DWORD left = waited < ms ? ms - waited : 0;
    if (*mutex) {
      const DWORD r = WaitForSingleObject(*mutex, left);
      return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
    bool owned = false;
    *mutex = CreateInstanceMutex(&owned);
    if (owned) return true;
    if (*mutex) continue;  // it exists, now to be waited on
    if (left == 0) return false;
    Sleep(std::min<DWORD>(left, 100));
  }
}

HWND FindZeptWindow() { return FindWindowA(kWindowClass, "ZEPT"); }

// Asks the running ZEPT to show its status window; true when it said it will.
bool AskToShow(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // This start has the foreground (the user just started it); it lends it.
  if (pid) AllowSetForegroundWindow(pid);
  DWORD_PTR answer = 0;
  const UINT msg = RegisterWindowMessageA(kShowStatusMessageName);
  if (!SendMessageTimeoutA(window, msg, 0, 0, SMTO_NORMAL, kAnswerMs, &answer)) return false;
  return static_cast<LRESULT>(answer) == kShowStatusAnswer;
}

void Release(HANDLE* mutex, bool owned) {
  if (!*mutex) return;
  if (owned) ReleaseMutex(*mutex);
  CloseHandle(*mutex);
  *mutex = nullptr;
}

}  // namespace

StartDecision ClaimInstance(HANDLE* mutex) {
  bool owned = false;
  HANDLE m = CreateInstanceMutex(&owned);
  // Held by nobody (a handle left open without owning it) is free.
  if (!owned) owned = WaitOwned(&m, 0);
  if (owned) {
    // A ZEPT of a build before the mutex has only its window: it is told
    // as it always was.
    if (HWND old = FindZeptWindow()) {
      DWORD pid = 0;
      GetWindowThreadProcessId(old, &pid);
      if (pid) AllowSetForegroundWindow(pid);
      PostMessageA(old, RegisterWindowMessageA(kShowStatusMessageName), 0, 0);
      Release(&m, true);
      return StartDecision::AnotherRuns;
    }
    *mutex = m;
    return StartDecision::Run;
  }
  // Held: a ZEPT runs, is starting (its window comes later), or is ending.
  HWND window = nullptr;
  const DWORD start = GetTickCount();
  while (!(window = FindZeptWindow())) {
    if (WaitOwned(&m, 100)) {  // it ended meanwhile
      *mutex = m;
      return StartDecision::Run;
    }
    if (GetTickCount() - start >= kFindWindowMs) {
      Release(&m, false);
      return StartDecision::LockHeld;
    }
  }
  if (AskToShow(window)) {
    Release(&m, false);
    return StartDecision::AnotherRuns;
  }
  // Closing, or too busy to answer: its end is waited for.
  if (WaitOwned(&m, kEndingWaitMs)) {
    *mutex = m;
    return StartDecision::Run;
  }
  Release(&m, false);
  return StartDecision::StillEnding;
}

}  // namespace zept::win32
