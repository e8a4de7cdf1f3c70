#include "app/win32/FindPhoneWindow.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "app/win32/Dpi.h"
#include "app/win32/StatusLayout.h"
#include "app/win32/Strings.h"
#include "platform/win32/SerialPorts.h"
#include "platform/win32/Win32Error.h"
#include "text/Cp1251.h"

namespace zept::win32 {

namespace {

// The window speaks the user's language (app/Texts.h), its rows too; the
// ports' names and the phone's words come in the system's ANSI code page.
std::u16string Text(int id) { return LoadText(id); }
std::u16string Text(int id, const std::u16string& arg) { return FormatText(LoadText(id), {arg}); }
std::u16string Text(int id, const std::u16string& a, const std::u16string& b) {
  return FormatText(LoadText(id), {a, b});
}

std::u16string Ansi(const std::string& text) {
  if (text.empty()) return std::u16string();
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0)
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        reinterpret_cast<wchar_t*>(&out[0]), n);
  return out;
}

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Posted by the search thread when rows are waiting or the search ended.
constexpr UINT kRowsMessage = WM_APP + 20;
// The rows and heading follow the link while the window is open.
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 1000;
constexpr int kResultTab = 80;  // dialog units

std::u16string Number(std::uint32_t n) { return Cp1251ToUtf16(std::to_string(n)); }

// The system's reason for an error code, in the user's language (UTF-8:
// the probe passes it on as it is).
std::string ErrorText(std::uint32_t code) {
  const std::u16string message = SystemMessageW(code);
  if (message.empty()) return Utf16ToUtf8(Text(IDS_ERROR_SYSTEM_CODE, Number(code)));
  return Utf16ToUtf8(Text(IDS_ERROR_SYSTEM, Number(code), message));
}

// The probe's own words around the system's reason, in the user's language.
std::u16string ReasonText(const std::string& reason) {
  static const struct {
    const char* words;
    int id;
  } kPrefixes[] = {
      {"line settings refused: ", IDS_FIND_ROW_SETTINGS},
      {"the device is out of reach or switched off: ", IDS_FIND_ROW_UNREACHABLE},
  };
  for (const auto& p : kPrefixes) {
    const std::string words = p.words;
    if (reason.compare(0, words.size(), words) == 0)
      return Text(p.id, Utf8ToUtf16(reason.substr(words.size())));
  }
  if (reason == "not tried: no thread could be started for it") return Text(IDS_FIND_ROW_NOT_TRIED);
  return Utf8ToUtf16(reason);
}

std::u16string ResultText(const ProbeRow& row) {
  switch (row.outcome) {
    case ProbeOutcome::Phone:
      return Text(IDS_FIND_ROW_PHONE, row.maker.empty() ? u"?" : Ansi(row.maker),
                  row.model.empty() ? u"?" : Ansi(row.model));
    case ProbeOutcome::NoAnswer:
      return Text(row.incoming ? IDS_PORT_INCOMING : IDS_FIND_ROW_NO_ANSWER);
    case ProbeOutcome::NotOpened:
      if (row.incoming) return Text(IDS_PORT_INCOMING);
      return Text(IDS_FIND_ROW_NOT_OPENED, Number((row.openLimitMs + 999) / 1000));
    case ProbeOutcome::Busy:
      return Text(IDS_FIND_ROW_BUSY, ReasonText(row.reason));
    case ProbeOutcome::Monitor:
      return Text(IDS_FIND_ROW_ZEPT);
    case ProbeOutcome::Failed:
      break;
  }
  return ReasonText(row.reason);
}

// The largest client area the work area leaves a dialog.
SIZE WorkClient() {
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, kDialogStyle, FALSE, 0);
  return {(work.right - work.left) - (frame.right - frame.left),
          (work.bottom - work.top) - (frame.bottom - frame.top)};
}

}  // namespace

struct FindPhoneWindow::Search : ProbeListener {
  std::mutex m;
  HWND notify = nullptr;  // null once the window stopped listening
  bool cancelled = false;
  bool done = false;
  std::vector<ProbeRow> rows;  // found and not yet taken by the window

  bool Cancelled() override {
    std::lock_guard<std::mutex> lock(m);
    return cancelled;
  }
  void OnRow(const ProbeRow& row) override {
    std::lock_guard<std::mutex> lock(m);
    rows.push_back(row);
    if (notify) PostMessageA(notify, kRowsMessage, 0, 0);
  }
};

FindPhoneWindow::FindPhoneWindow(TZEPT_Form& form, const Platform& platform, HINSTANCE instance)
    : WindowBase(instance), form_(form), platform_(platform) {}

FindPhoneWindow::~FindPhoneWindow() {
  EndSearch();
  DestroyHandle();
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
  // Scaled by the system DPI here, by WM_DPICHANGED later.
  dpi_ = SystemDpi();
  if (!CreateUnicodeOf(kFindPhoneClass, LoadIcon(instance_, MAKEINTRESOURCE(1)),  // ZEPT's icon
                       Text(IDS_FIND_TITLE), CW_USEDEFAULT, CW_USEDEFAULT, 1, 1, kDialogStyle))
    return false;
  ActAsDialog();
  // The caption's and the taskbar's icon, each at its own size.
  const int small = GetSystemMetrics(SM_CXSMICON) > 0 ? GetSystemMetrics(SM_CXSMICON) : 16;
  const int big = GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32;
  for (const auto& icon : {std::make_pair(ICON_SMALL, small), std::make_pair(ICON_BIG, big)}) {
    HANDLE image = LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON, icon.second,
                              icon.second, LR_SHARED);
    if (image) SendMessageW(hwnd_, WM_SETICON, icon.first, reinterpret_cast<LPARAM>(image));
  }
  if (font_) DeleteObject(font_);
  font_ = CreateFormFont(dpi_);
  LayOut();  // the rows' height is asked while the list is created
  // Unicode controls: the texts need not fit the ANSI code page.
  auto child = [this](const wchar_t* cls, const std::u16string& text, DWORD style, int id) {
    HWND c = CreateWindowExW(cls[0] == L'L' ? WS_EX_CLIENTEDGE : 0, cls, Wide(text),
                             WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return c;
  };
  controls_.status = child(L"STATIC", u"", SS_LEFT | SS_NOPREFIX, kFindPhoneStatusId);
  // Drawn here: rows as tall as a finger needs, the result at a tab stop.
  controls_.list = child(L"LISTBOX", u"",
                         WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                             LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                         kFindPhoneListId);
  controls_.use = child(L"BUTTON", Text(IDS_FIND_USE_PORT), WS_TABSTOP | BS_DEFPUSHBUTTON,
                        kFindPhoneUseId);
  controls_.close =
      child(L"BUTTON", Text(IDS_FIND_CLOSE), WS_TABSTOP | BS_PUSHBUTTON, kFindPhoneCloseId);
  EnableWindow(controls_.use, FALSE);
  LayOut();
  // Centred on the work area, clear of the taskbar and of the status
  // window's corner.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  RECT r{};
  GetWindowRect(hwnd_, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int workW = work.right - work.left, workH = work.bottom - work.top;
  SetWindowPos(hwnd_, nullptr, work.left + std::max(0, (workW - w) / 2),
               work.top + std::max(0, (workH - h) / 2), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetTimer(hwnd_, kRefreshTimer, kRefreshMs, nullptr);
  return true;
}

// Sizes and places everything for dpi_ and font_; the window keeps its
// top left corner.
void FindPhoneWindow::LayOut() {
  HDC dc = GetDC(hwnd_);
  layout_ = LayOutFindPhone(dc, font_, LongestFindPhoneHeadings(Texts()),
                            Text(IDS_FIND_USE_PORT), Text(IDS_FIND_CLOSE), dpi_, WorkClient());
  HGDIOBJ old = SelectObject(dc, font_);
  // The result's tab stop in pixels: dialog units of the font's average
  // character width (4 units a character).
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  tabPixels_ = kResultTab * tm.tmAveCharWidth / 4;
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  const std::pair<HWND, const RECT*> placed[] = {{controls_.status, &layout_.heading},
                                                 {controls_.list, &layout_.list},
                                                 {controls_.use, &layout_.use},
                                                 {controls_.close, &layout_.close}};
  for (const auto& p : placed) {
    if (!p.first) continue;
    const RECT& r = *p.second;
    SetWindowPos(p.first, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(p.first, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  if (controls_.list) {
    SendMessageW(controls_.list, LB_SETITEMHEIGHT, 0, MAKELPARAM(layout_.rowHeight, 0));
    Fill();
  }
  RECT r{0, 0, layout_.client.cx, layout_.client.cy};
  AdjustWindowRectEx(&r, kDialogStyle, FALSE, 0);
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FindPhoneWindow::DrawRow(const DRAWITEMSTRUCT& item) {
  if (item.itemID == static_cast<UINT>(-1)) {
    if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
    return;
  }
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const LRESULT len = SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
  if (len > 0) {
    std::wstring text(static_cast<std::size_t>(len) + 1, L'\0');
    SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<std::size_t>(len));
    HGDIOBJ old = SelectObject(item.hDC, font_);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    TEXTMETRICW tm{};
    GetTextMetricsW(item.hDC, &tm);
    const int x = item.rcItem.left + Scaled(4, dpi_);
    const int y = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - tm.tmHeight) / 2;
    int tab = tabPixels_;
    TabbedTextOutW(item.hDC, x, y, text.c_str(), static_cast<int>(text.size()), 1, &tab, x);
    SelectObject(item.hDC, old);
  }
  if (item.itemState & ODS_FOCUS) DrawFocusRect(item.hDC, &item.rcItem);
}

void FindPhoneWindow::Start() {
  EndSearch();
  rows_.clear();
  moved_ = false;
  iniWritten_ = true;
  auto search = std::make_shared<Search>();
  search->notify = hwnd_;
  search_ = search;
  searching_ = true;
  Fill();
  ShowHeading();

  ProbeOptions options;
  // The monitor's port is never opened twice, nor the one it is leaving.
  options.zeptPorts = {form_.FPortName};
  if (form_.FMovePort && !leftPort_.empty()) options.zeptPorts.push_back(leftPort_);
  options.errorText = &ErrorText;
  SerialDevice* serial = platform_.serial;
  std::vector<ProbeCandidate> candidates = ProbeCandidates(
      ListedSerialPorts(), [serial](const std::string& name) { return serial->Describe(name); });
  // Not joined: the window never waits for it. A cancelled search ends at
  // once and leaves a port still opening to its own thread; the search only
  // reports to a window still listening.
  std::thread([platform = platform_, candidates = std::move(candidates),
               options = std::move(options), search] {
    ProbePorts(platform, candidates, options, search.get());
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
  if (done) {
    search_.reset();
    searching_ = false;
  }
  Fill();
  SelectFound();
  ShowHeading();
}

bool FindPhoneWindow::Connected() const {
  // The hand-overs' fields: a phone answers on FPortName, and no move is
  // pending.
  return form_.FState != kStateNoLink && !form_.FMovePort;
}

std::u16string FindPhoneWindow::RowText(const ProbeRow& row) const {
  const bool configured = SamePortName(row.port, form_.FPortName);
  const std::u16string port = Ansi(row.port);
  const std::u16string text = (configured ? Text(IDS_FIND_CONFIGURED, port) : port) + u'\t';
  const std::u16string result = ResultText(row);
  if (row.outcome == ProbeOutcome::Monitor) {
    if (!configured) return text + Text(IDS_FIND_LEFT);
    if (Connected()) return text + Text(IDS_FIND_CONNECTED, result);
    // Why there is no link, when the system says.
    return text + (row.incoming ? Text(IDS_FIND_INCOMING, result, Text(IDS_PORT_INCOMING))
                                : result);
  }
  return text + (configured ? Text(IDS_FIND_MOVED_HERE, result) : result);
}

std::u16string FindPhoneWindow::Heading() const {
  if (searching_) return Text(IDS_FIND_SEARCHING);
  const std::string& port = form_.FPortName;
  std::u16string heading;
  if (Connected())
    heading = Text(IDS_FIND_CONNECTED_ON, Ansi(port));
  else if (moved_)
    heading = Text(IDS_FIND_NOW_USES, Ansi(port));
  std::u16string found;
  for (const ProbeRow& row : rows_)
    if (row.outcome == ProbeOutcome::Phone && !SamePortName(row.port, port))
      found += (found.empty() ? u"" : u", ") + Ansi(row.port);
  if (!found.empty()) {
    heading += (heading.empty() ? u"" : u" ") + Text(IDS_FIND_PHONE_FOUND, found);
  } else if (heading.empty()) {
    heading = Text(IDS_FIND_NO_PHONE);
    const bool listed = std::any_of(rows_.begin(), rows_.end(), [&port](const ProbeRow& r) {
      return r.outcome == ProbeOutcome::Monitor && SamePortName(r.port, port);
    });
    if (listed) heading += u" " + Text(IDS_FIND_NO_LINK, Ansi(port));
  }
  if (!iniWritten_) heading = Text(IDS_FIND_INI_NOT_WRITTEN, heading);
  return heading;
}

void FindPhoneWindow::ShowHeading() {
  shownPort_ = form_.FPortName;
  shownConnected_ = Connected();
  SetWindowTextW(controls_.status, Wide(Heading()));
}

void FindPhoneWindow::Refresh() {
  if (form_.FPortName == shownPort_ && Connected() == shownConnected_) return;
  Fill();
  ShowHeading();
}

void FindPhoneWindow::Fill() {
  const LRESULT selected = SendMessageA(controls_.list, LB_GETCURSEL, 0, 0);
  SendMessageA(controls_.list, WM_SETREDRAW, FALSE, 0);
  SendMessageA(controls_.list, LB_RESETCONTENT, 0, 0);
  HDC dc = GetDC(controls_.list);
  HGDIOBJ old = SelectObject(dc, font_);
  const int tabPixels = tabPixels_;
  int widest = 0;
  for (const ProbeRow& row : rows_) {
    const std::u16string text = RowText(row);
    SendMessageW(controls_.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(text)));
    int tab = tabPixels;
    const DWORD size =
        GetTabbedTextExtentW(dc, Wide(text), static_cast<int>(text.size()), 1, &tab);
    widest = std::max(widest, static_cast<int>(LOWORD(size)));
  }
  SelectObject(dc, old);
  ReleaseDC(controls_.list, dc);
  // Long results (the system's reasons) scroll rather than being cut off.
  SendMessageA(controls_.list, LB_SETHORIZONTALEXTENT,
               static_cast<WPARAM>(widest + Scaled(16, dpi_)), 0);
  if (selected != LB_ERR && selected < static_cast<LRESULT>(rows_.size()))
    SendMessageA(controls_.list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  SendMessageA(controls_.list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(controls_.list, nullptr, TRUE);
  UpdateUseButton();
}

void FindPhoneWindow::SelectFound() {
  if (SendMessageA(controls_.list, LB_GETCURSEL, 0, 0) != LB_ERR) return;  // the user's choice stands
  // The phone found; else, once the search is over, the port ZEPT is
  // connected on.
  auto pick = [this](auto&& wanted) {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (wanted(rows_[i])) return static_cast<LRESULT>(i);
    return static_cast<LRESULT>(LB_ERR);
  };
  LRESULT row = pick([this](const ProbeRow& r) {
    return r.outcome == ProbeOutcome::Phone && !SamePortName(r.port, form_.FPortName);
  });
  if (row == LB_ERR && !searching_ && Connected())
    row = pick([this](const ProbeRow& r) { return SamePortName(r.port, form_.FPortName); });
  if (row == LB_ERR) return;
  SendMessageA(controls_.list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  UpdateUseButton();
}

void FindPhoneWindow::UpdateUseButton() {
  const LRESULT selected = SendMessageA(controls_.list, LB_GETCURSEL, 0, 0);
  // Moving onto the port ZEPT is connected on would only break the link.
  const bool usable = selected != LB_ERR && selected < static_cast<LRESULT>(rows_.size()) &&
                      !(Connected() && SamePortName(rows_[static_cast<std::size_t>(selected)].port,
                                                    form_.FPortName));
  EnableWindow(controls_.use, usable);
}

void FindPhoneWindow::UseSelected() {
  const LRESULT selected = SendMessageA(controls_.list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR || selected >= static_cast<LRESULT>(rows_.size())) return;
  const std::string name = rows_[static_cast<std::size_t>(selected)].port;
  if (Connected() && SamePortName(name, form_.FPortName)) return;
  if (!SamePortName(name, form_.FPortName)) leftPort_ = form_.FPortName;
  iniWritten_ = form_.UsePort(name);
  moved_ = true;
  Fill();
  ShowHeading();
}

void FindPhoneWindow::OnDestroyed() { controls_ = {}; }

LRESULT FindPhoneWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kRowsMessage:
      TakeRows();
      return 0;
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (m->CtlID != static_cast<UINT>(kFindPhoneListId)) break;
      m->itemHeight = static_cast<UINT>(layout_.rowHeight);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (d->CtlID != static_cast<UINT>(kFindPhoneListId)) break;
      DrawRow(*d);
      return TRUE;
    }
    case DM_GETDEFID:  // Enter presses "Use this port"
      return MAKELRESULT(kFindPhoneUseId, DC_HASDEFID);
    case WM_COMMAND:
      if (LOWORD(wParam) == kFindPhoneListId && HIWORD(wParam) == LBN_SELCHANGE)
        UpdateUseButton();
      if (LOWORD(wParam) == kFindPhoneListId && HIWORD(wParam) == LBN_DBLCLK) UseSelected();
      if ((LOWORD(wParam) == kFindPhoneUseId && HIWORD(wParam) == BN_CLICKED) ||
          LOWORD(wParam) == IDOK) {
        if (IsWindowEnabled(controls_.use)) UseSelected();
      }
      if (LOWORD(wParam) == kFindPhoneCloseId) DestroyWindow(hwnd_);  // the button, or Esc
      return 0;
    case WM_SETFOCUS:
      if (controls_.list) SetFocus(controls_.list);
      return 0;
    case kDpiChangedMessage: {
      // Moved to a screen of another DPI: new font and sizes, at the place
      // Windows suggests.
      dpi_ = HIWORD(wParam) > 0 ? HIWORD(wParam) : 96;
      HFONT old = font_;
      font_ = CreateFormFont(dpi_);
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      LayOut();
      if (old) DeleteObject(old);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_TIMER:
      if (wParam == kRefreshTimer) Refresh();
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd_, kRefreshTimer);
      EndSearch();
      return 0;
    default:
      break;
  }
  return Default(msg, wParam, lParam);
}

}  // namespace zept::win32
