#include "app/win32/MainWindow.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "app/Host.h"
#include "app/StatusDetails.h"
#include "app/TrayMenu.h"
#include "app/win32/OpenFolder.h"
#include "app/win32/SingleInstance.h"
#include "app/win32/Strings.h"
#include "app/win32/TrayMenuShell.h"
#include "host/HostBridge.h"
#include "platform/win32/Win32Error.h"
#include "text/Cp1251.h"

namespace zept::win32 {

namespace {

std::string SystemErrorText(DWORD code) {
  const std::u16string number = Cp1251ToUtf16(std::to_string(code));
  const std::u16string msg = SystemMessageW(code);
  if (msg.empty()) return Utf16ToUtf8(FormatText(LoadText(IDS_ERROR_SYSTEM_CODE), {number}));
  return Utf16ToUtf8(FormatText(LoadText(IDS_ERROR_SYSTEM), {number, msg}));
}

// ReplyMessage fails when the message did not come from another thread.
void ReplyOne() {
  if (ReplyMessage(1)) return;
  const DWORD code = GetLastError();
  throw std::runtime_error(code ? SystemErrorText(code)
                                : Utf16ToUtf8(LoadText(IDS_ERROR_NOT_SENT)));
}

// How the message being handled arrived. Only one sent from another thread
// is acted on: a posted one (any program can post) cannot be answered.
enum class Arrival { Posted, Sent, Notified };

Arrival HowArrived() {
  const DWORD how = InSendMessageEx(nullptr);
  if ((how & ISMEX_NOTIFY) != 0) return Arrival::Notified;  // nobody waits for an answer
  if ((how & (ISMEX_SEND | ISMEX_CALLBACK)) != 0) return Arrival::Sent;
  return Arrival::Posted;
}

void NoReply() {}

}  // namespace

MainWindow::MainWindow(TZEPT_Form& form, Win32MainThread& mainThread, HINSTANCE instance)
    : WindowBase(instance), form_(form), mainThread_(mainThread), texts_(Texts()) {}

MainWindow::~MainWindow() {
  findPhone_.reset();
  DestroyHandle();
  for (const auto* set : {&icons_, &smallIcons_})
    for (HICON icon : *set)
      if (icon) DestroyIcon(icon);
  if (formFont_) DeleteObject(formFont_);
  if (labelFont_) DeleteObject(labelFont_);
  if (portAtom_) GlobalDeleteAtom(portAtom_);
}

bool MainWindow::Create() {
  // Scaled by the system DPI here, by WM_DPICHANGED later.
  dpi_ = SystemDpi();
  MakeFonts();
  // Before the window exists: a second start may ask it from the first
  // message it takes.
  showStatus_ = RegisterWindowMessageA(kShowStatusMessageName);
  linkPort_ = RegisterWindowMessageA(kLinkPortMessageName);
  // Sized to its texts from the start: it can be found from here on.
  UpdateTexts();
  if (!CreateOf(kWindowClass, LoadIcon(instance_, MAKEINTRESOURCE(1)),  // the program's icon
                form_.Caption.c_str(), 0, 0, layout_.client.cx, layout_.client.cy))
    return false;

  // Test entry points of the host bridge; nothing makes them visible.
  const struct {
    int id, y;
    const char* caption;
  } buttons[] = {{kButton1Id, 0, "Button1"}, {kButton2Id, 20, "Button2"}};
  for (const auto& b : buttons) {
    HWND button = CreateWindowExA(0, "BUTTON", b.caption, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON,
                                  Scaled(221), Scaled(b.y), Scaled(57), Scaled(19), hwnd_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), instance_,
                                  nullptr);
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
  }

  const int small = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
  for (int i = 0; i < kTrayImageCount; ++i) {
    icons_[i] = CreateTrayIcon(DrawTrayImage(i));
    smallIcons_[i] = CreateTrayIcon(i, small);
  }
  taskbarCreated_ = RegisterWindowMessageA("TaskbarCreated");
  trayAddDue_ = form_.TrayIcon.Visible;
  UpdateShell();
  if (form_.Timer.Enabled) SetTimer(hwnd_, kTimerId, form_.Timer.Interval, nullptr);
  // Workers that reported before the window existed are served from now on.
  mainThread_.Attach(hwnd_, kSyncMessage);
  return true;
}

void MainWindow::MakeFonts() {
  if (formFont_) DeleteObject(formFont_);
  if (labelFont_) DeleteObject(labelFont_);
  formFont_ = CreateFormFont(dpi_);
  labelFont_ = CreateLabelFont(dpi_);
}

// Moved to a screen of another DPI (Windows 8.1 and later): new fonts, and
// the place Windows suggests with the size the texts need there.
void MainWindow::DpiChanged(int dpi, const RECT& suggested) {
  dpi_ = dpi > 0 ? dpi : 96;
  MakeFonts();
  for (int id : {kButton1Id, kButton2Id}) {
    HWND button = GetDlgItem(hwnd_, id);
    SetWindowPos(button, nullptr, Scaled(221), Scaled(id == kButton1Id ? 0 : 20), Scaled(57),
                 Scaled(19), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
  }
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  layoutDue_ = true;
  if (inShellUpdate_) {
    RequestShellUpdate();
  } else {
    UpdateShell();
  }
}

void MainWindow::RequestShellUpdate() {
  if (inShellUpdate_) shellUpdateAgain_ = true;
  if (shellUpdatePosted_ || !hwnd_) return;
  shellUpdatePosted_ = PostMessageA(hwnd_, kShellMessage, 0, 0) != FALSE;
}

std::string MainWindow::Text(int id) const { return Utf16ToUtf8(texts_(id)); }

void MainWindow::ShowTrayMenu() {
  const int command = TrackTrayMenu(hwnd_, texts_);
  if (command && !closing_) Guarded([&] { RunTrayCommand(command); });
}

void MainWindow::RunTrayCommand(int command) {
  switch (command) {
    case kTrayShowStatus:
      form_.Visible = true;
      break;
    case kTrayOpenFolder:
      if (!OpenProgramFolder(hwnd_)) throw std::runtime_error(Text(IDS_ERROR_NO_FOLDER));
      break;
    case kTrayFindPhone:
      FindPhone();
      break;
    case kTrayExit:
      closeDeferred_ = true;  // the normal shutdown, once this handler is done
      break;
    default:
      break;
  }
}

template <class F>
void MainWindow::Guarded(F&& handler) {
  std::string error;
  bool failed = false;
  ++depth_;
  try {
    handler();
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  } catch (...) {
    failed = true;  // not one of ours: shown with an empty text
  }
  --depth_;
  if (depth_ == 0) AfterHandlers();
  if (failed) ShowErrorBox(hwnd_, error);
}

void MainWindow::AfterHandlers() {
  if (closing_) return;
  if (inShellUpdate_) {
    RequestShellUpdate();  // inside a shell call of the outer update
  } else {
    UpdateShell();
  }
  if (syncDeferred_) {
    syncDeferred_ = false;
    PostMessageA(hwnd_, kSyncMessage, 0, 0);
  }
  if (closeDeferred_) {
    closeDeferred_ = false;
    PostMessageA(hwnd_, WM_CLOSE, 0, 0);
  }
}

// The texts and the size they need; no call here lets a message in.
void MainWindow::UpdateTexts() {
  const StatusDetails details = DescribeStatus(form_, texts_);
  if (!layoutDue_ && form_.lblStatus.Caption == shownCaption_ &&
      form_.lblStatus.FontColor == shownColor_ && details.port == shownDetails_.port &&
      details.caller == shownDetails_.caller && details.levels == shownDetails_.levels)
    return;
  shownCaption_ = form_.lblStatus.Caption;
  shownColor_ = form_.lblStatus.FontColor;
  shownDetails_ = details;
  shownLines_.clear();
  for (const std::u16string* line : {&details.port, &details.caller, &details.levels})
    if (!line->empty()) shownLines_.push_back(*line);
  HDC dc = GetDC(nullptr);
  // The label's texts are 1251 whatever the system's ANSI code page.
  layout_ = LayOutStatus(dc, labelFont_, formFont_, Cp1251ToUtf16(shownCaption_), shownLines_,
                         dpi_, MaxClientWidth(dpi_));
  ReleaseDC(nullptr, dc);
  layoutDue_ = false;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void MainWindow::UpdateShell() {
  if (closing_ || !hwnd_) return;
  if (inShellUpdate_) {
    shellUpdateAgain_ = true;
    return;
  }
  inShellUpdate_ = true;
  UpdateTexts();

  // Each value is recorded as shown before the call that shows it.
  RECT client{};
  GetClientRect(hwnd_, &client);
  if (client.right != layout_.client.cx || client.bottom != layout_.client.cy) {
    RECT r{0, 0, layout_.client.cx, layout_.client.cy};
    AdjustWindowRectEx(&r, kWindowStyle, FALSE, 0);
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  const int image = form_.TrayIcon.ImageIndex;
  const bool known = image >= 0 && image < kTrayImageCount;
  if (known && image != shownWindowIcon_) {
    shownWindowIcon_ = image;
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons_[image]));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcons_[image]));
  }
  if (trayAddDue_) {
    trayAddDue_ = false;
    shownImage_ = known ? image : 0;
    shownTip_ = TrayTip(form_, texts_);
    tray_.Add(hwnd_, icons_[shownImage_], shownTip_);
  }
  if (tray_.added() && known && image != shownImage_) {
    shownImage_ = image;
    if (!tray_.SetIcon(icons_[image]) && shownImage_ == image) shownImage_ = -1;  // next time
  }
  if (tray_.added()) {
    const std::u16string tip = TrayTip(form_, texts_);
    if (tip != shownTip_) {
      shownTip_ = tip;
      if (!tray_.SetTip(tip) && shownTip_ == tip) shownTip_.clear();
    }
  }

  const bool visible = IsWindowVisible(hwnd_) != FALSE;
  if (form_.Visible && (!visible || raiseDue_)) {
    raiseDue_ = false;
    ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOWNORMAL);
    SetForegroundWindow(hwnd_);
  } else if (!form_.Visible && visible) {
    ShowWindow(hwnd_, SW_HIDE);
  }
  inShellUpdate_ = false;
  if (shellUpdateAgain_) {
    shellUpdateAgain_ = false;
    RequestShellUpdate();
  }
}

void MainWindow::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  HGDIOBJ old = SelectObject(dc, labelFont_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, static_cast<COLORREF>(shownColor_));
  const std::u16string caption = Cp1251ToUtf16(shownCaption_);
  RECT label = layout_.label;
  DrawTextW(dc, reinterpret_cast<const wchar_t*>(caption.c_str()),
            static_cast<int>(caption.size()), &label, kLabelFormat);
  SelectObject(dc, formFont_);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (std::size_t i = 0; i < shownLines_.size() && i < layout_.lines.size(); ++i) {
    RECT r = layout_.lines[i];
    DrawTextW(dc, reinterpret_cast<const wchar_t*>(shownLines_[i].c_str()),
              static_cast<int>(shownLines_[i].size()), &r, kDetailFormat);
  }
  SelectObject(dc, old);
  EndPaint(hwnd_, &ps);
}

void MainWindow::FindPhone() {
  if (!findPhone_)
    findPhone_ = std::make_unique<FindPhoneWindow>(form_, form_.platform(), instance_);
  if (!findPhone_->Show()) throw std::runtime_error(Text(IDS_ERROR_NO_FIND_PHONE));
}

LRESULT MainWindow::LinkPortAnswer() {
  if (closing_) return 0;
  if (!portAtom_ || portAtomName_ != form_.FPortName) {
    if (portAtom_) GlobalDeleteAtom(portAtom_);
    portAtomName_ = form_.FPortName;
    portAtom_ = GlobalAddAtomA(portAtomName_.c_str());
  }
  if (!portAtom_) return 0;
  // As the Find phone window tells it: a phone answers on FPortName, and no
  // move is pending.
  const bool connected = form_.FState != kStateNoLink && !form_.FMovePort;
  return static_cast<LRESULT>(portAtom_) | (connected ? kLinkConnected : 0);
}

void MainWindow::Close() {
  if (closing_) return;
  closing_ = true;
  KillTimer(hwnd_, kTimerId);
  // From here on no synchronised call reaches the form: a worker waiting in
  // one is released with false.
  mainThread_.Close();
  findPhone_.reset();
  Guarded([this] { form_.Shutdown(); });
  tray_.Remove();
  DestroyWindow(hwnd_);
}

LRESULT MainWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA: {
      // Acted on only when sent: a posted one cannot be answered, and its
      // data pointer is not the sender's.
      const Arrival how = HowArrived();
      if (how == Arrival::Posted) return 0;
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      const void* data = cds ? cds->lpData : nullptr;
      const DWORD size = (cds && data) ? cds->cbData : 0;
      Guarded([&] { form_.WMCopyData(data, size, how == Arrival::Sent ? ReplyOne : NoReply); });
      return 1;
    }
    case WM_POWERBROADCAST: {
      // The system sends its notices; a posted one comes from some program.
      const Arrival how = HowArrived();
      if (how == Arrival::Posted) return 1;
      Guarded([&] { form_.WMPowerBroadcast(wParam, how == Arrival::Sent ? ReplyOne : NoReply); });
      return 1;
    }
    case WM_TIMER:
      if (wParam == kTimerId && depth_ == 0 && !closing_) {
        // Hand-overs whose wake-up the system refused are taken here.
        Guarded([this] {
          mainThread_.RunPending();
          form_.TimerTimer();
        });
        // The next tick counts from the end of this one, so a tick that took
        // long (a hand-over waiting behind it) never brings the next at once.
        if (!closing_) SetTimer(hwnd_, kTimerId, form_.Timer.Interval, nullptr);
      }
      return 0;
    case kSyncMessage:
      if (closing_) return 0;
      if (depth_ > 0) {
        syncDeferred_ = true;
      } else {
        // A new state goes to the host now; the timer keeps the rest.
        Guarded([this] {
          mainThread_.RunPending();
          form_.ShowNow();
        });
      }
      return 0;
    case kShellMessage:
      shellUpdatePosted_ = false;
      if (!closing_) UpdateShell();
      return 0;
    case kTrayMessage:
      if (lParam == WM_LBUTTONUP && !closing_) Guarded([this] { form_.TrayIconClick(); });
      if (lParam == WM_RBUTTONUP && !closing_ && depth_ == 0) ShowTrayMenu();
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && !closing_) {
        if (LOWORD(wParam) == kButton1Id) Guarded([this] { Button1Click(form_); });
        if (LOWORD(wParam) == kButton2Id) Guarded([this] { Button2Click(form_); });
      }
      return 0;
    case WM_SHOWWINDOW:
      if (lParam == 0) form_.Visible = wParam != 0;
      break;
    case WM_PAINT:
      Paint();
      return 0;
    case kDpiChangedMessage:
      DpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      if (depth_ > 0) {
        closeDeferred_ = true;
      } else {
        Close();
      }
      return 0;
    case WM_ENDSESSION:
      if (wParam) Close();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      if (showStatus_ && msg == showStatus_) {
        // A second start: the user wants to see this ZEPT. A closing one
        // says so, and the start waits for it to end.
        if (closing_) return 0;
        raiseDue_ = true;
        Guarded([this] { form_.Visible = true; });
        return kShowStatusAnswer;
      }
      if (linkPort_ && msg == linkPort_) return LinkPortAnswer();
      if (taskbarCreated_ && msg == taskbarCreated_) {
        tray_.Forget();  // the shell restarted and lost its icons
        trayAddDue_ = form_.TrayIcon.Visible;
        if (!closing_ && depth_ == 0) AfterHandlers();
        return 0;
      }
      break;
  }
  return DefWindowProcA(hwnd_, msg, wParam, lParam);
}

}  // namespace zept::win32
