// find_phone.exe: drives ZEPT's "Find phone" window as a user would.
//   find_phone open       chooses "Find phone..." in ZEPT's tray menu, waits
//                         for the search to end, prints the status line,
//                         one line per row and "selected<TAB><port>" for the
//                         row selected, if any
//   find_phone use PORT   selects PORT's row and clicks "Use this port",
//                         then prints the status line and the rows
//   find_phone close      closes the window as its close box does
// Exit code 0 on success, 1 when a window or row is missing or time runs out.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// As ZEPT defines them (app/win32/MainWindow.h, app/win32/FindPhoneWindow.h).
const UINT kTrayMessage = WM_APP + 1;
const int kFindPhoneItem = 3;  // Show status, Open folder, Find phone...
const char kFindPhoneClass[] = "TZEPT_FindPhone";
const int kListId = 101;
const int kUseId = 102;
const int kStatusId = 103;

std::string Text(HWND w) {
  char buf[1024] = {};
  SendMessageA(w, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
  return buf;
}

// The heading while the search runs, in English or Russian ("Поиск...").
bool Searching(HWND status) {
  wchar_t buf[1024] = {};
  SendMessageW(status, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
  const std::wstring text = buf;
  return text.empty() || text.rfind(L"Searching", 0) == 0 ||
         text.rfind(L"\u041F\u043E\u0438\u0441\u043A", 0) == 0;
}

std::vector<std::string> Rows(HWND list) {
  std::vector<std::string> rows;
  const LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    const LRESULT len = SendMessageA(list, LB_GETTEXTLEN, i, 0);
    if (len < 0 || len > 1000) continue;
    std::vector<char> row(4096, '\0');
    SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row.data()));
    if (len > 1 && row[1] == 0) {
      // Wine hands list box text to another process as UTF-16 even to an
      // ANSI call.
      char ansi[2048] = {};
      WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(row.data()), -1, ansi,
                          sizeof ansi - 1, nullptr, nullptr);
      rows.push_back(ansi);
    } else {
      rows.push_back(row.data());
    }
  }
  return rows;
}

void PrintRows(HWND list) {
  const std::vector<std::string> rows = Rows(list);
  for (const std::string& row : rows) std::printf("%s\n", row.c_str());
  const LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected >= 0 && static_cast<std::size_t>(selected) < rows.size()) {
    const std::string& row = rows[static_cast<std::size_t>(selected)];
    std::printf("selected\t%s\n", row.substr(0, row.find('\t')).c_str());
  }
  std::fflush(stdout);
}

struct Found {
  DWORD pid;
  HWND hwnd;
};

BOOL CALLBACK FindMenu(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  char cls[16] = {};
  GetClassNameA(h, cls, sizeof cls);
  if (pid == f->pid && std::strcmp(cls, "#32768") == 0 && IsWindowVisible(h)) {
    f->hwnd = h;
    return FALSE;
  }
  return TRUE;
}

// A right click on the tray icon, then the keys down to the item and Enter.
bool ChooseFromTrayMenu(HWND zept, int item) {
  Found f{0, nullptr};
  GetWindowThreadProcessId(zept, &f.pid);
  PostMessageA(zept, kTrayMessage, 1, WM_RBUTTONUP);
  for (DWORD waited = 0; !f.hwnd && waited < 10000; waited += 100) {
    Sleep(100);
    EnumWindows(FindMenu, reinterpret_cast<LPARAM>(&f));
  }
  if (!f.hwnd) return false;
  for (int i = 0; i <= item; ++i) {
    const WPARAM vk = i < item ? VK_DOWN : VK_RETURN;
    PostMessageA(f.hwnd, WM_KEYDOWN, vk, 1);
    PostMessageA(f.hwnd, WM_KEYUP, vk, 0xC0000001);
    Sleep(200);
  }
  return true;
}

HWND WaitWindow(DWORD ms) {
  for (DWORD waited = 0; waited < ms; waited += 100) {
    if (HWND w = FindWindowA(kFindPhoneClass, nullptr)) return w;
    Sleep(100);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string mode = argv[1];
  if (mode == "open") {
    HWND zept = FindWindowA("TZEPT_Form", "ZEPT");
    if (!zept) {
      std::puts("ZEPT absent");
      return 1;
    }
    if (!ChooseFromTrayMenu(zept, kFindPhoneItem)) {
      std::puts("no tray menu");
      return 1;
    }
    HWND w = WaitWindow(10000);
    if (!w) {
      std::puts("no Find phone window");
      return 1;
    }
    bool searching = true;
    for (DWORD waited = 0; waited < 60000; waited += 200) {
      // Asked anew each time: the window is found before its controls exist.
      searching = Searching(GetDlgItem(w, kStatusId));
      if (!searching) break;
      Sleep(200);
    }
    std::printf("%s\n", Text(GetDlgItem(w, kStatusId)).c_str());
    std::fflush(stdout);
    PrintRows(GetDlgItem(w, kListId));
    return searching ? 1 : 0;
  }
  if (mode == "close") {
    HWND w = WaitWindow(1000);
    if (!w) return 1;
    PostMessageA(w, WM_CLOSE, 0, 0);
    for (DWORD waited = 0; waited < 5000; waited += 100) {
      if (!IsWindow(w)) return 0;
      Sleep(100);
    }
    std::puts("the window stayed");
    return 1;
  }
  if (mode == "use" && argc == 3) {
    HWND w = WaitWindow(1000);
    if (!w) return 1;
    HWND list = GetDlgItem(w, kListId);
    const std::string prefix = std::string(argv[2]) + "\t";
    const std::vector<std::string> rows = Rows(list);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].compare(0, prefix.size(), prefix) != 0) continue;
      SendMessageA(list, LB_SETCURSEL, i, 0);
      // What the list box tells its window when a user picks a row.
      SendMessageA(w, WM_COMMAND, MAKEWPARAM(kListId, LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
      SendMessageA(GetDlgItem(w, kUseId), BM_CLICK, 0, 0);
      std::printf("%s\n", Text(GetDlgItem(w, kStatusId)).c_str());
      PrintRows(list);
      return 0;
    }
    std::puts("no such row");
    return 1;
  }
  return 1;
}
