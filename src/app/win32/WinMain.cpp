// Entry point: single instance, the hidden main window, the message loop.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "app/Config.h"
#include "app/Form.h"
#include "app/Texts.h"
#include "app/win32/ErrorBox.h"
#include "app/win32/FindPhoneCommand.h"
#include "app/win32/MainWindow.h"
#include "app/win32/SingleInstance.h"
#include "app/win32/Strings.h"
#include "app/win32/Win32MainThread.h"
#include "app/win32/WindowBase.h"
#include "link/Hardware.h"
#include "log/Log.h"
#include "platform/win32/HostConnector.h"
#include "platform/win32/Win32Platform.h"
#include "text/Numbers.h"

namespace {

// A start that does not run says why: in a box in the user's language and,
// when the log is on, in hardware.log.
int RefuseStart(zept::win32::StartDecision decision) {
  using namespace zept;
  const bool held = decision == win32::StartDecision::LockHeld;
  auto system = win32::MakePlatform();
  const Platform platform = system->Get();
  const std::string exe = platform.files->ExePath();
  const std::string debugLog =
      platform.profile->ReadString(ConfigFileNameFor(exe), kConfigSection, "debuglog", "");
  if (StrToIntDef(debugLog, 0) != 0) {
    Tlog log(*platform.clock, *platform.files);
    log.SetFileName(ExtractFileDir(exe) + kPathDelim + "hardware.log");
    log.Write(std::string(kLogInfoMark) +
              (held ? std::string("not started: another program holds ") +
                          win32::kInstanceMutexName + " and no ZEPT window came within " +
                          std::to_string(win32::kFindWindowMs / 1000) + " s"
                    : "not started: the running ZEPT neither answered nor ended within " +
                          std::to_string(win32::kEndingWaitMs / 1000) + " s"));
  }
  win32::ShowErrorBox(nullptr, win32::Utf16ToUtf8(win32::LoadText(
                                   held ? IDS_START_LOCK_HELD : IDS_START_STILL_ENDING)));
  return held ? win32::kExitLockHeld : win32::kExitStillEnding;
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
    if (win32::TakeDialogMessage(&msg)) continue;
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
  // window appears later); held until the process ends.
  HANDLE instanceMutex = nullptr;  // never closed: the system releases it at the end
  switch (zept::win32::ClaimInstance(&instanceMutex)) {
    case zept::win32::StartDecision::Run:
      break;
    case zept::win32::StartDecision::AnotherRuns:
      return 0;
    case zept::win32::StartDecision::LockHeld:
      ExitProcess(static_cast<UINT>(RefuseStart(zept::win32::StartDecision::LockHeld)));
    case zept::win32::StartDecision::StillEnding:
      ExitProcess(static_cast<UINT>(RefuseStart(zept::win32::StartDecision::StillEnding)));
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
