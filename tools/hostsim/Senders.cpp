// The host's side of the window messages to ZEPT.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HostSim.h"

namespace hostsim {

namespace {

constexpr UINT kAnswerWaitMs = 10000;

HWND FindZept() { return FindWindowA("TZEPT_Form", "ZEPT"); }

int Deliver(UINT msg, WPARAM wp, LPARAM lp) {
  HWND zept = FindZept();
  if (!zept) {
    std::printf("absent\n");
    return 1;
  }
  DWORD_PTR reply = 0;
  if (!SendMessageTimeoutA(zept, msg, wp, lp, SMTO_NORMAL, kAnswerWaitMs, &reply)) {
    std::printf("timeout\n");
    return 3;
  }
  std::printf("reply %llu\n", static_cast<unsigned long long>(reply));
  return 0;
}

bool WaitGone(const std::vector<HWND>& windows, unsigned long timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    bool any = false;
    for (HWND w : windows) any = any || IsWindow(w);
    if (!any) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(50);
  }
}

BOOL CALLBACK CollectServer(HWND hwnd, LPARAM lp) {
  char name[64] = {};
  GetClassNameA(hwnd, name, sizeof(name));
  if (std::string(name) == kWindowClass) reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
  return TRUE;
}

}  // namespace

int SendCopyData(const std::string& bytes, long cbData) {
  std::vector<char> buffer(bytes.begin(), bytes.end());
  const std::size_t count = cbData < 0 ? bytes.size() : static_cast<std::size_t>(cbData);
  // A cbData beyond the given bytes is padded with zeros, never read past.
  if (buffer.size() < count) buffer.resize(count, '\0');
  COPYDATASTRUCT cds = {};
  cds.dwData = 0;
  cds.cbData = static_cast<DWORD>(count);
  cds.lpData = count ? buffer.data() : nullptr;
  return Deliver(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

int SendPower(unsigned long event) { return Deliver(WM_POWERBROADCAST, event, 0); }

int ZeptWindow() {
  HWND zept = FindZept();
  std::printf("%s\n", !zept ? "absent" : IsWindowVisible(zept) ? "visible" : "hidden");
  return zept ? 0 : 1;
}

int CloseZept(unsigned long timeoutMs) {
  HWND zept = FindZept();
  if (!zept) {
    std::printf("absent\n");
    return 1;
  }
  PostMessageA(zept, WM_CLOSE, 0, 0);
  const bool gone = WaitGone({zept}, timeoutMs);
  std::printf("%s\n", gone ? "closed" : "timeout");
  return gone ? 0 : 3;
}

int StopServers(unsigned long timeoutMs) {
  std::vector<HWND> servers;
  EnumWindows(CollectServer, reinterpret_cast<LPARAM>(&servers));
  for (HWND w : servers) PostMessageA(w, WM_CLOSE, 0, 0);
  const bool gone = WaitGone(servers, timeoutMs);
  std::printf("%s %u\n", gone ? "stopped" : "timeout", static_cast<unsigned>(servers.size()));
  return gone ? 0 : 3;
}

}  // namespace hostsim
