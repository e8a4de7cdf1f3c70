#include "app/win32/FindPhoneWindow.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

#include "app/win32/Strings.h"
#include "platform/win32/SerialPorts.h"

namespace zept::win32 {

namespace {

// The window speaks the user's language (app/Texts.h); the rows' results
// are the probe's own words, in the system's ANSI code page.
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
constexpr int kClientWidth = 520;
constexpr int kClientHeight = 230;
constexpr int kResultTab = 80;  // dialog units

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
  if (!CreateOf(kFindPhoneClass, LoadIcon(nullptr, IDI_APPLICATION), kFindPhoneCaption,
                CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight))
    return false;
  if (!font_)
    font_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
  // Unicode controls: the texts need not fit the ANSI code page.
  auto child = [this](const wchar_t* cls, const std::u16string& text, DWORD style, int x, int y,
                      int w, int h, int id) {
    HWND c = CreateWindowExW(cls[0] == L'L' ? WS_EX_CLIENTEDGE : 0, cls, Wide(text),
                             WS_CHILD | WS_VISIBLE | style, x, y, w, h, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return c;
  };
  controls_.status = child(L"STATIC", u"", SS_LEFT | SS_NOPREFIX, 8, 8, kClientWidth - 16, 16,
                  kFindPhoneStatusId);
  controls_.list = child(L"LISTBOX", u"",
                WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY | LBS_USETABSTOPS |
                    LBS_NOINTEGRALHEIGHT,
                8, 28, kClientWidth - 16, kClientHeight - 72, kFindPhoneListId);
  controls_.use = child(L"BUTTON", Text(IDS_FIND_USE_PORT), WS_TABSTOP | BS_DEFPUSHBUTTON,
                        kClientWidth - 128, kClientHeight - 36, 120, 26, kFindPhoneUseId);
  const int tabs[] = {kResultTab};  // dialog units: port (and mark) | result
  SendMessageW(controls_.list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(tabs));
  EnableWindow(controls_.use, FALSE);
  SetTimer(hwnd_, kRefreshTimer, kRefreshMs, nullptr);
  return true;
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
  options.errorText = &ErrorCodeText;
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
  const std::u16string result = Ansi(ProbeResultText(row));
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
  // The list box's tab stop in pixels: dialog units of its font's average
  // character width (4 units a character).
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const int tabPixels = kResultTab * tm.tmAveCharWidth / 4;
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
  SendMessageA(controls_.list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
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
    case WM_COMMAND:
      if (LOWORD(wParam) == kFindPhoneListId && HIWORD(wParam) == LBN_SELCHANGE)
        UpdateUseButton();
      if (LOWORD(wParam) == kFindPhoneListId && HIWORD(wParam) == LBN_DBLCLK) UseSelected();
      if (LOWORD(wParam) == kFindPhoneUseId && HIWORD(wParam) == BN_CLICKED) UseSelected();
      if (LOWORD(wParam) == IDCANCEL) DestroyWindow(hwnd_);
      return 0;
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
  return DefWindowProcA(hwnd_, msg, wParam, lParam);
}

}  // namespace zept::win32
