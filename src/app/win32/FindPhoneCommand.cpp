#include "app/win32/FindPhoneCommand.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "app/Config.h"
#include "app/win32/SingleInstance.h"
#include "link/PortProbe.h"
#include "platform/Ascii.h"
#include "platform/win32/SerialPorts.h"

namespace zept::win32 {

namespace {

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

// The executable of a running process; empty when the system does not say.
std::string ProcessExePath(DWORD pid) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snap == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_BAD_LENGTH) continue;  // its modules changed meanwhile
      return std::string();
    }
    MODULEENTRY32 module{};
    module.dwSize = sizeof module;
    std::string path;
    if (Module32First(snap, &module)) path = module.szExePath;  // the first is the executable
    CloseHandle(snap);
    return path;
  }
  return std::string();
}

std::string ConfiguredPort(const Platform& platform, const std::string& exePath) {
  return platform.profile->ReadString(ConfigFileNameFor(exePath), kConfigSection, "COM", "COM1");
}

}  // namespace

std::vector<std::string> RunningZeptPorts(const Platform& platform) {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kInstanceMutexName);
  if (mutex) CloseHandle(mutex);
  HWND window = FindWindowA(kWindowClass, "ZEPT");
  if (!mutex && !window) return {};
  std::string exe;
  if (window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid) exe = ProcessExePath(pid);
  }
  // Not told which: most likely this very program, started again.
  if (exe.empty()) exe = platform.files->ExePath();
  return {ConfiguredPort(platform, exe)};
}

ZeptLink AskRunningZept() {
  ZeptLink link;
  HWND window = FindWindowA(kWindowClass, "ZEPT");
  if (!window) return link;
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, RegisterWindowMessageA(kLinkPortMessageName), 0, 0,
                           SMTO_ABORTIFHUNG, 2000, &answer))
    return link;
  const ATOM atom = LOWORD(answer);
  char name[256] = {};
  if (!atom || !GlobalGetAtomNameA(atom, name, sizeof name)) return link;
  link.port = name;
  link.connected = (static_cast<LRESULT>(answer) & kLinkConnected) != 0;
  return link;
}

bool IsFindPhoneCommand(const char* cmdLine) {
  if (!cmdLine) return false;
  std::string word;
  for (const char* p = cmdLine;; ++p) {
    if (*p == 0 || *p == ' ' || *p == '\t') {
      if (word.size() == 10 && (word[0] == '/' || word[0] == '-') &&
          SameAscii(word.substr(1), "findphone"))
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
  // The running ZEPT's port: a second open may succeed (a driver may allow
  // it), and ATZ would go into the live link.
  options.zeptPorts = RunningZeptPorts(platform);
  // Its window knows the port it uses, also one its ZEPT.ini does not name.
  const ZeptLink link = AskRunningZept();
  if (!link.port.empty() &&
      std::none_of(options.zeptPorts.begin(), options.zeptPorts.end(),
                   [&](const std::string& p) { return SamePortName(p, link.port); }))
    options.zeptPorts.push_back(link.port);
  const auto linked = [&link](const ProbeRow& row) {
    return link.connected && row.outcome == ProbeOutcome::Monitor &&
           SamePortName(row.port, link.port);
  };
  options.errorText = &ErrorCodeText;
  // Each row as soon as it is known: the search takes a few seconds a port.
  struct RowWriter : ProbeListener {
    HANDLE out;
    std::function<bool(const ProbeRow&)> linked;
    RowWriter(HANDLE h, std::function<bool(const ProbeRow&)> l) : out(h), linked(std::move(l)) {}
    bool Cancelled() override { return false; }
    void OnRow(const ProbeRow& row) override {
      if (!out) return;
      WriteAll(out, linked(row) ? row.port + '\t' + kConnectedRowText + "\r\n"
                                : ProbeRowsText({row}));
    }
  } writer(out, linked);
  SerialDevice* serial = platform.serial;
  const std::vector<ProbeRow> rows = ProbePorts(
      platform,
      ProbeCandidates(ListedSerialPorts(),
                      [serial](const std::string& name) { return serial->Describe(name); }),
      options, &writer);
  // A script that asks where the phone is learns it is the running ZEPT's.
  return AnyPhone(rows) || std::any_of(rows.begin(), rows.end(), linked) ? 0 : 1;
}

}  // namespace zept::win32
