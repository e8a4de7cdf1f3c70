#include "app/win32/FindPhone.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win32/SerialPorts.h"

namespace zept::win32 {

namespace {

// Posted by the search thread when rows are waiting or the search ended.
constexpr UINT kRowsMessage = WM_APP + 20;
constexpr int kClientWidth = 520;
constexpr int kClientHeight = 230;
constexpr int kResultTab = 80;  // dialog units
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The standard output a script or a console gave us: an inherited handle,
// else the console of the parent. Null when there is neither.
HANDLE StandardOutput() {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN) return h;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return nullptr;
  h = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

void WriteAll(HANDLE out, const std::string& text) {
  // A console shows its own (OEM) code page: give it the ANSI text as UTF-16.
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    if (n <= 0) return;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    DWORD n = 0;
    if (!WriteFile(out, text.data() + at, static_cast<DWORD>(text.size() - at), &n, nullptr) ||
        n == 0)
      return;  // a closed pipe: the rows are lost, the exit code still tells
    at += n;
  }
}

// Held by a search for as long as it runs: a search started while an ended
// one still has a port open waits for it, so no port is ever opened twice.
std::mutex& SearchGate() {
  static std::mutex gate;
  return gate;
}

}  // namespace

bool IsFindPhoneCommand(const char* cmdLine) {
  if (!cmdLine) return false;
  std::string word;
  for (const char* p = cmdLine;; ++p) {
    if (*p == 0 || *p == ' ' || *p == '\t') {
      if (word.size() == 10 && (word[0] == '/' || word[0] == '-') &&
          Lower(word.substr(1)) == "findphone")
        return true;
      word.clear();
      if (*p == 0) return false;
    } else if (*p != '"') {
      word.push_back(*p);
    }
  }
}

int RunFindPhoneCommand(const Platform& platform) {
  HANDLE out = StandardOutput();
  ProbeOptions options;
  options.errorText = &ErrorCodeText;
  // Each row as soon as it is known: the search takes a few seconds a port.
  options.onRow = [out](const ProbeRow& row) {
    if (out) WriteAll(out, ProbeRowsText({row}));
  };
  const std::vector<ProbeRow> rows =
      ProbePorts(platform, ProbeCandidates(ListedSerialPorts()), options);
  return AnyPhone(rows) ? 0 : 1;
}

struct FindPhoneWindow::Search {
  std::mutex m;
  HWND notify = nullptr;  // null once the window stopped listening
  bool cancelled = false;
  bool done = false;
  std::vector<ProbeRow> rows;  // found and not yet taken by the window
};

FindPhoneWindow::FindPhoneWindow(TZEPT_Form& form, const Platform& platform, HINSTANCE instance)
    : form_(form), platform_(platform), instance_(instance) {}

FindPhoneWindow::~FindPhoneWindow() {
  EndSearch();
  if (hwnd_) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
}

bool FindPhoneWindow::Show() {
  if (!hwnd_ && !Create()) return false;
  if (!searching_) Start();
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd_);
  return true;
}

bool FindPhoneWindow::Create() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &FindPhoneWindow::WndProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFindPhoneClass;
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  RECT r{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&r, kStyle, FALSE, 0);
  hwnd_ = CreateWindowExA(0, kFindPhoneClass, kFindPhoneCaption, kStyle, CW_USEDEFAULT,
                          CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                          instance_, this);
  if (!hwnd_) return false;
  if (!font_)
    font_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
  auto child = [this](const char* cls, const char* text, DWORD style, int x, int y, int w, int h,
                      int id) {
    HWND c = CreateWindowExA(cls[0] == 'L' ? WS_EX_CLIENTEDGE : 0, cls, text,
                             WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return c;
  };
  status_ = child("STATIC", "", SS_LEFT | SS_NOPREFIX, 8, 8, kClientWidth - 16, 16,
                  kFindPhoneStatusId);
  list_ = child("LISTBOX", "",
                WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_USETABSTOPS |
                    LBS_NOINTEGRALHEIGHT,
                8, 28, kClientWidth - 16, kClientHeight - 72, kFindPhoneListId);
  use_ = child("BUTTON", "Use this port", WS_TABSTOP | BS_DEFPUSHBUTTON, kClientWidth - 128,
               kClientHeight - 36, 120, 26, kFindPhoneUseId);
  const int tabs[] = {kResultTab};  // dialog units: port (and mark) | result
  SendMessageA(list_, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(tabs));
  EnableWindow(use_, FALSE);
  return true;
}

void FindPhoneWindow::Start() {
  EndSearch();
  rows_.clear();
  Fill();
  SetStatus("Searching the serial ports...");
  auto search = std::make_shared<Search>();
  search->notify = hwnd_;
  search_ = search;
  searching_ = true;

  ProbeOptions options;
  options.monitorPort = form_.FPortName;  // the monitor's port is never opened twice
  options.errorText = &ErrorCodeText;
  options.cancelled = [search] {
    std::lock_guard<std::mutex> lock(search->m);
    return search->cancelled;
  };
  options.onRow = [search](const ProbeRow& row) {
    std::lock_guard<std::mutex> lock(search->m);
    search->rows.push_back(row);
    if (search->notify) PostMessageA(search->notify, kRowsMessage, 0, 0);
  };
  std::vector<ProbeCandidate> candidates = ProbeCandidates(ListedSerialPorts());
  // Not joined: a port can keep it a few seconds, and the window must not
  // wait for that; the search only reports to a window still listening.
  std::thread([platform = platform_, candidates = std::move(candidates),
               options = std::move(options), search] {
    {
      std::lock_guard<std::mutex> one(SearchGate());
      ProbePorts(platform, candidates, options);
    }
    std::lock_guard<std::mutex> lock(search->m);
    search->done = true;
    if (search->notify) PostMessageA(search->notify, kRowsMessage, 0, 0);
  }).detach();
}

void FindPhoneWindow::EndSearch() {
  if (!search_) return;
  std::lock_guard<std::mutex> lock(search_->m);
  search_->cancelled = true;
  search_->notify = nullptr;
  search_.reset();
  searching_ = false;
}

void FindPhoneWindow::TakeRows() {
  if (!search_) return;
  bool done;
  {
    std::lock_guard<std::mutex> lock(search_->m);
    for (ProbeRow& row : search_->rows) rows_.push_back(std::move(row));
    search_->rows.clear();
    done = search_->done;
  }
  Fill();
  if (!done) return;
  search_.reset();
  searching_ = false;
  std::string found;
  for (const ProbeRow& row : rows_)
    if (row.outcome == ProbeOutcome::Phone) found += (found.empty() ? "" : ", ") + row.port;
  SetStatus(found.empty() ? "No phone found." : "Phone found on " + found + ".");
}

void FindPhoneWindow::Fill() {
  const LRESULT selected = SendMessageA(list_, LB_GETCURSEL, 0, 0);
  SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageA(list_, LB_RESETCONTENT, 0, 0);
  HDC dc = GetDC(list_);
  HGDIOBJ old = SelectObject(dc, font_);
  // The list box's tab stop in pixels: dialog units of its font's average
  // character width (4 units a character).
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  const int tabPixels = kResultTab * tm.tmAveCharWidth / 4;
  int widest = 0;
  for (const ProbeRow& row : rows_) {
    std::string text = row.port;
    if (SamePortName(row.port, form_.FPortName)) text += " (configured)";
    text += '\t' + ProbeResultText(row);
    SendMessageA(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    int tab = tabPixels;
    const DWORD size =
        GetTabbedTextExtentA(dc, text.c_str(), static_cast<int>(text.size()), 1, &tab);
    widest = std::max(widest, static_cast<int>(LOWORD(size)));
  }
  SelectObject(dc, old);
  ReleaseDC(list_, dc);
  // Long results (the system's reasons) scroll rather than being cut off.
  SendMessageA(list_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
  if (selected != LB_ERR && selected < static_cast<LRESULT>(rows_.size()))
    SendMessageA(list_, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
  EnableWindow(use_, SendMessageA(list_, LB_GETCURSEL, 0, 0) != LB_ERR);
}

void FindPhoneWindow::UseSelected() {
  const LRESULT selected = SendMessageA(list_, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR || selected >= static_cast<LRESULT>(rows_.size())) return;
  const std::string name = rows_[static_cast<std::size_t>(selected)].port;
  const bool written = form_.UsePort(name);
  Fill();
  SetStatus(written ? "ZEPT now uses " + name + "."
                    : "ZEPT now uses " + name + ", but ZEPT.ini could not be written.");
}

void FindPhoneWindow::SetStatus(const std::string& text) { SetWindowTextA(status_, text.c_str()); }

LRESULT CALLBACK FindPhoneWindow::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  FindPhoneWindow* self;
  if (msg == WM_NCCREATE) {
    self = static_cast<FindPhoneWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<FindPhoneWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = self->list_ = self->use_ = self->status_ = nullptr;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  return self->Handle(msg, wParam, lParam);
}

LRESULT FindPhoneWindow::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kRowsMessage:
      TakeRows();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == kFindPhoneListId && HIWORD(wParam) == LBN_SELCHANGE)
        EnableWindow(use_, SendMessageA(list_, LB_GETCURSEL, 0, 0) != LB_ERR);
      if (LOWORD(wParam) == kFindPhoneListId && HIWORD(wParam) == LBN_DBLCLK) UseSelected();
      if (LOWORD(wParam) == kFindPhoneUseId && HIWORD(wParam) == BN_CLICKED) UseSelected();
      if (LOWORD(wParam) == IDCANCEL) DestroyWindow(hwnd_);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      EndSearch();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd_, msg, wParam, lParam);
}

}  // namespace zept::win32
