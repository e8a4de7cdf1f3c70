// The main window's logic. The Win32 shell (app/win32) owns the real window,
// tray icon and timer and mirrors the plain component objects below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/SuspendBound.h"
#include "contacts/Phonebook.h"
#include "host/HostThread.h"
#include "monitor/CallList.h"
#include "phone/HostCommand.h"
#include "phone/LinkResult.h"
#include "phone/PhoneState.h"
#include "platform/Platform.h"

namespace zept {

class TReadThread;

constexpr std::uint32_t RGB3(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
         (static_cast<std::uint32_t>(b) << 16);
}
constexpr std::uint32_t clBlack = RGB3(0, 0, 0);
constexpr std::uint32_t clGreen = RGB3(0, 128, 0);
constexpr std::uint32_t clRed = RGB3(255, 0, 0);

struct TLabel {
  std::string Caption = "Not Connected";
  std::uint32_t FontColor = clBlack;
};

struct TTrayIcon {
  int ImageIndex = 0;
  bool Visible = true;
};

struct TTimer {
  bool Enabled = false;
  std::uint32_t Interval = 1000;
};

class TZEPT_Form {
 public:
  // Create: reads the configuration, starts the monitor thread (unless
  // startThread is false, for tests that drive a thread themselves) and
  // enables the timer.
  explicit TZEPT_Form(const Platform& platform, bool startThread = true);
  // Shutdown, when not done already by Shutdown().
  ~TZEPT_Form();
  TZEPT_Form(const TZEPT_Form&) = delete;
  TZEPT_Form& operator=(const TZEPT_Form&) = delete;

  // Stops the thread, writes the configuration, reports "no link" to the
  // host. The shell first makes its MainThread refuse calls, so no
  // synchronised callback reaches the form from then on.
  void Shutdown();
  void StartThread();
  void WriteConfig(const std::string& iniFile);
  std::string ConfigFileName() const;

  // "Use this port": writes COM= into the configuration and moves the
  // monitor to `name` at its next hand-over. False when the file could not
  // be written (the monitor moves all the same).
  bool UsePort(const std::string& name);

  void TimerTimer();
  // Right after the hand-overs: a new state or caller that one of them
  // brought is shown now, as the timer's tick would show it.
  void ShowNow();
  void TrayIconClick();

  // Host commands and power notices; `cbData` bytes at `data`. The reply
  // (always 1) is given through `reply` before the text is interpreted;
  // `reply` throws when the system refuses it (the message was not sent
  // from another thread), which ends the handler there.
  using Reply = std::function<void()>;
  void WMCopyData(const void* data, std::uint32_t cbData, const Reply& reply);
  std::intptr_t WMPowerBroadcast(std::uintptr_t event, const Reply& reply);

  bool IsShutDown() const { return FShutDown; }

  // Components.
  std::string Caption;
  TLabel lblStatus;
  TTrayIcon TrayIcon;
  TTimer Timer;
  bool Visible = false;

  // Fields, in declaration order.
  bool FDemo = false;
  bool FDebugLog = false;
  // No link until a phone has answered (the constructor shows it).
  PhoneState FState = kStateNoLink;
  std::string FNumber;
  // The calls the phone listed in the monitor's last report.
  TCallList FCalls;
  // The number of the last "DIAL" + number, kept for a plain "DIAL".
  std::string FDialNumber;
  // The tones of the pending "DTMF" order.
  std::string FTones;
  std::string FPortName;
  TReadThread* FThread = nullptr;
  bool FChanged = false;
  LinkResult FResult = 0;
  // Loaded from phonebook.txt at start; replaced only by a complete read.
  TPhonebook FPhonebook;
  std::string FPicsPath;
  HostCommand FCommand = kCommandNone;
  bool FCommandReceived = false;
  std::int32_t FBattery = 0;
  std::int32_t FSignal = 0;
  std::string FCopyText;
  std::string FAnswerCmd;
  std::string FHangupCmd;
  std::string FDialCmd;
  // FPortName changed since the thread took it: the next hand-over moves the
  // monitor to it.
  bool FMovePort = false;
  // A suspend notice holding the monitor, for at most its bound.
  TSuspendBound FSuspend;
  // A hand-over brought a new state, caller or failure: ShowNow shows it.
  // FShowAfter: hand-overs a ring or dial still waits for its caller.
  bool FShowDue = false;
  int FShowAfter = 0;
  // How the monitor's last attempt on the port went (PortNote of
  // monitor/ReadThread.h) and the system's code, from the hand-overs.
  int FPortNote = 0;
  std::uint32_t FPortError = 0;

  // Sends what the window shows to the host, off the window thread.
  std::unique_ptr<THostThread> FHostThread;
  // The caller lookups of the last snapshot, redone when the state or the
  // number changes, so a quiet tick touches no file.
  struct TCallerLookup {
    bool valid = false;
    PhoneState state = kStateNoLink;
    std::string number, name, numberForm;
  } FCallerLookup;

  const Platform& platform() const { return FPlatform; }

 private:
  Platform FPlatform;
  bool FShutDown = false;
};

}  // namespace zept
