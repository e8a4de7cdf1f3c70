// The real window behind TZEPT_Form: it translates window messages into the
// form's handlers and mirrors the form's label, tray image and visibility.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/Form.h"
#include "app/StatusDetails.h"
#include "app/TrayImages.h"
#include "app/win32/Dpi.h"
#include "app/win32/ErrorBox.h"
#include "app/win32/FindPhoneWindow.h"
#include "app/win32/IconBitmaps.h"
#include "app/win32/SingleInstance.h"
#include "app/win32/StatusLayout.h"
#include "app/win32/TrayIcon.h"
#include "app/win32/Win32MainThread.h"
#include "app/win32/WindowBase.h"

namespace zept::win32 {

// Tray icon callbacks (lParam is the mouse message) and Synchronize wake-ups.
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kSyncMessage = WM_APP + 2;
// What the window and the tray show, brought up to date after handlers
// that ran inside a call to the shell (see UpdateShell).
constexpr UINT kShellMessage = WM_APP + 3;
constexpr UINT_PTR kTimerId = 1;
constexpr int kButton1Id = 1;
constexpr int kButton2Id = 2;

class MainWindow : public WindowBase {
 public:
  MainWindow(TZEPT_Form& form, Win32MainThread& mainThread, HINSTANCE instance);
  ~MainWindow() override;

  // Creates the hidden window, its hidden buttons, the tray icon and the
  // timer. False when the window cannot be created.
  bool Create();

 private:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // Runs a form handler; an error escaping it is shown, and the program goes on.
  template <class F>
  void Guarded(F&& handler);
  void AfterHandlers();
  // Shows what the form holds: texts and size, tray icon and tip, the
  // window's icon, visibility. The shell's calls let sent messages in (a
  // host's WM_COPYDATA inside Shell_NotifyIcon): each shown value is
  // recorded before its call, and handlers that run inside leave their
  // update to a posted kShellMessage rather than entering this again.
  void UpdateShell();
  void RequestShellUpdate();
  void UpdateTexts();
  void Paint();
  void ShowTrayMenu();
  void RunTrayCommand(int command);
  int Scaled(int pixels) const { return win32::Scaled(pixels, dpi_); }
  void MakeFonts();
  void DpiChanged(int dpi, const RECT& suggested);
  void Close();
  void FindPhone();
  std::string Text(int id) const;  // UTF-8, for error boxes
  LRESULT LinkPortAnswer();

  TZEPT_Form& form_;
  Win32MainThread& mainThread_;
  HFONT formFont_ = nullptr;
  HFONT labelFont_ = nullptr;
  int dpi_ = 96;
  TextTable texts_;
  std::array<HICON, kTrayImageCount> icons_{};
  std::array<HICON, kTrayImageCount> smallIcons_{};
  UINT taskbarCreated_ = 0;
  UINT showStatus_ = 0;
  UINT linkPort_ = 0;
  // The global atom that names FPortName to /findphone, and for which port.
  ATOM portAtom_ = 0;
  std::string portAtomName_;
  TrayIcon tray_{1, kTrayMessage};
  bool trayAddDue_ = false;
  int shownImage_ = -1;
  int shownWindowIcon_ = -1;
  std::u16string shownTip_;
  std::string shownCaption_;
  std::uint32_t shownColor_ = 0;
  StatusDetails shownDetails_;
  std::vector<std::u16string> shownLines_;
  StatusLayout layout_;
  bool layoutDue_ = true;
  bool raiseDue_ = false;
  std::unique_ptr<FindPhoneWindow> findPhone_;

  // A handler that pumps messages lets others arrive; they wait for the
  // outer one to finish.
  int depth_ = 0;
  bool syncDeferred_ = false;
  bool closeDeferred_ = false;
  bool closing_ = false;
  bool inShellUpdate_ = false;
  bool shellUpdatePosted_ = false;
  bool shellUpdateAgain_ = false;
};

}  // namespace zept::win32
