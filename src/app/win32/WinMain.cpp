// Entry point: single instance, the hidden main window, the message loop.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "app/Form.h"
#include "app/win32/FindPhoneCommand.h"
#include "app/win32/MainWindow.h"
#include "app/win32/SingleInstance.h"
#include "app/win32/Win32MainThread.h"
#include "platform/win32/HostConnector.h"
#include "platform/win32/Win32Platform.h"

namespace {

// A second start: the running ZEPT shows its status window, as a user who
// starts the program again wants. Its window may not exist yet when both
// were started together.
void ShowRunningZept() {
  HWND running = nullptr;
  for (int i = 0; i < 30 && !(running = FindWindowA(zept::win32::kWindowClass, "ZEPT")); ++i)
    Sleep(100);
  if (!running) return;
  DWORD pid = 0;
  GetWindowThreadProcessId(running, &pid);
  // This start has the foreground (the user just started it); it lends it.
  if (pid) AllowSetForegroundWindow(pid);
  PostMessageA(running, RegisterWindowMessageA(zept::win32::kShowStatusMessageName), 0, 0);
}

int Run(HINSTANCE instance) {
  using namespace zept;
  // The worker thread keeps using these until the process ends, also after
  // the window is gone, so they are never destroyed.
  auto* mainThread = new win32::Win32MainThread;
  auto* host = new win32::ComHostConnector;
  win32::Win32Platform* system = win32::MakePlatform().release();
  system->mainThread = mainThread;
  system->host = host;
  auto* platform = new Platform(system->Get());

  auto* form = new TZEPT_Form(*platform);
  auto* window = new win32::MainWindow(*form, *mainThread, instance);
  if (!window->Create()) throw std::runtime_error("The main window cannot be created");

  MSG msg;
  for (;;) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) break;  // WM_QUIT
    // -1 is an error of one message (Wine gives it for a WM_COPYDATA too
    // large to pass), not the end of the program.
    if (got == -1) {
      Sleep(10);  // should it repeat, it costs no CPU
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // The loop also ends without WM_CLOSE (WM_QUIT from outside): shut down
  // the same way.
  if (!form->IsShutDown()) {
    mainThread->Close();
    form->Shutdown();
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int) {
  // Also while ZEPT runs: the ports it holds show as busy.
  if (zept::win32::IsFindPhoneCommand(cmdLine)) {
    auto system = zept::win32::MakePlatform();
    ExitProcess(static_cast<UINT>(zept::win32::RunFindPhoneCommand(system->Get())));
  }
  // Claimed first, so that of two starts close together only one runs (the
  // window appears later); held until the process ends. The window is still
  // looked for: a ZEPT of a build before the mutex has only that.
  SetLastError(0);
  HANDLE instanceMutex = CreateMutexA(nullptr, FALSE, zept::win32::kInstanceMutexName);
  const DWORD mutexError = GetLastError();
  const bool another = mutexError == ERROR_ALREADY_EXISTS || mutexError == ERROR_ACCESS_DENIED ||
                       FindWindowA(zept::win32::kWindowClass, "ZEPT") != nullptr;
  if (another) {
    ShowRunningZept();
    if (instanceMutex) CloseHandle(instanceMutex);
    return 0;
  }
  // The host's automation object is driven from the host thread, which has
  // an apartment of its own; the window thread keeps one for anything else
  // of COM the shell may use.
  zept::win32::ComApartment apartment;
  try {
    Run(instance);
  } catch (const std::exception& e) {
    zept::win32::ShowErrorBox(nullptr, e.what());
  } catch (...) {
    zept::win32::ShowErrorBox(nullptr, "");
  }
  // The workers are not awaited: they end with the process, also a host
  // thread still waiting in a call the host never answered.
  ExitProcess(0);
}
