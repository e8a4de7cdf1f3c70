// The host's side of the window messages to ZEPT.
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "HostSim.h"

namespace hostsim {

namespace {

constexpr UINT kAnswerWaitMs = 10000;

HWND FindZept() { return FindWindowA("TZEPT_Form", "ZEPT"); }

void PrintNow() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  const unsigned long long ticks =
      (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const unsigned long long us = ticks / 10 - 11644473600ULL * 1000000ULL;  // from 1601 to 1970
  std::printf("at %llu.%06llu\n", us / 1000000, us % 1000000);
}

int Deliver(UINT msg, WPARAM wp, LPARAM lp, bool stamp = false) {
  HWND zept = FindZept();
  if (!zept) {
    std::printf("absent\n");
    return 1;
  }
  if (stamp) PrintNow();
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

int SendCopyData(const std::string& bytes, long cbData, bool stamp) {
  std::vector<char> buffer(bytes.begin(), bytes.end());
  const std::size_t count = cbData < 0 ? bytes.size() : static_cast<std::size_t>(cbData);
  // A cbData beyond the given bytes is padded with zeros, never read past.
  if (buffer.size() < count) buffer.resize(count, '\0');
  COPYDATASTRUCT cds = {};
  cds.dwData = 0;
  cds.cbData = static_cast<DWORD>(count);
  cds.lpData = count ? buffer.data() : nullptr;
  return Deliver(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), stamp);
}

int SendPower(unsigned long event) { return Deliver(WM_POWERBROADCAST, event, 0); }

int PostPower(unsigned long event, unsigned long count) {
  HWND zept = FindZept();
  if (!zept) {
    std::printf("absent\n");
    return 1;
  }
  unsigned long posted = 0;
  for (; posted < count; ++posted) {
    if (!PostMessageA(zept, WM_POWERBROADCAST, event, 0)) {
      // The queue is full (10000 messages): let ZEPT take some, then go on.
      if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA || !IsWindow(zept)) break;
      Sleep(10);
      --posted;
    }
  }
  std::printf("posted %lu\n", posted);
  return posted == count ? 0 : 3;
}

namespace {

BOOL CALLBACK FindBox(HWND hwnd, LPARAM lp) {
  auto* search = reinterpret_cast<std::pair<DWORD, bool>*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char name[16] = {};
  GetClassNameA(hwnd, name, sizeof(name));
  if (pid == search->first && std::string(name) == "#32770" && IsWindowVisible(hwnd)) {
    search->second = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int ErrorBox() {
  HWND zept = FindZept();
  if (!zept) {
    std::printf("absent\n");
    return 1;
  }
  std::pair<DWORD, bool> search{0, false};
  GetWindowThreadProcessId(zept, &search.first);
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  std::printf("%s\n", search.second ? "shown" : "none");
  return 0;
}

int ZeptWindow() {
  HWND zept = FindZept();
  std::printf("%s\n", !zept ? "absent" : IsWindowVisible(zept) ? "visible" : "hidden");
  return zept ? 0 : 1;
}

int CloseZept(unsigned long timeoutMs, bool stamp) {
  HWND zept = FindZept();
  if (!zept) {
    std::printf("absent\n");
    return 1;
  }
  if (stamp) PrintNow();
  PostMessageA(zept, WM_CLOSE, 0, 0);
  const bool gone = WaitGone({zept}, timeoutMs);
  std::printf("%s\n", gone ? "closed" : "timeout");
  return gone ? 0 : 3;
}

int SetHung(bool hung) {
  HANDLE answering = OpenEventW(EVENT_MODIFY_STATE, FALSE, kAnsweringEvent);
  if (!answering) {
    std::printf("absent\n");
    return 1;
  }
  if (hung)
    ResetEvent(answering);
  else
    SetEvent(answering);
  CloseHandle(answering);
  std::printf("%s\n", hung ? "hung" : "answering");
  return 0;
}

int StopServers(unsigned long timeoutMs) {
  // A hung server could not take its WM_CLOSE.
  if (HANDLE answering = OpenEventW(EVENT_MODIFY_STATE, FALSE, kAnsweringEvent)) {
    SetEvent(answering);
    CloseHandle(answering);
  }
  std::vector<HWND> servers;
  EnumWindows(CollectServer, reinterpret_cast<LPARAM>(&servers));
  for (HWND w : servers) PostMessageA(w, WM_CLOSE, 0, 0);
  const bool gone = WaitGone(servers, timeoutMs);
  std::printf("%s %u\n", gone ? "stopped" : "timeout", static_cast<unsigned>(servers.size()));
  return gone ? 0 : 3;
}

}  // namespace hostsim
