// hostsim's sender commands against a stand-in ZEPT window in this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostSimProcess.h"

namespace {

std::string HostSimPath() { return hostsim_test::FindHostSim(); }

struct Received {
  UINT msg;
  WPARAM wParam;
  std::string data;  // WM_COPYDATA: exactly cbData bytes
};
std::vector<Received> gReceived;

LRESULT CALLBACK ZeptProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      gReceived.push_back({msg, 0, std::string(static_cast<const char*>(cds->lpData),
                                               cds->lpData ? cds->cbData : 0)});
      return 1;
    }
    case WM_POWERBROADCAST:
      gReceived.push_back({msg, wp, {}});
      return 1;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

struct RunResult {
  DWORD exitCode;
  std::string out;
};

// Runs hostsim with `args`, serving this thread's messages meanwhile.
RunResult HostSim(const std::string& args) {
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  CreatePipe(&readEnd, &writeEnd, &sa, 1 << 16);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  std::string cmd = "\"" + HostSimPath() + "\" " + args;
  RunResult run = {~0u, {}};
  if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    const ULONGLONG end = GetTickCount64() + 60000;
    while (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0 &&
           GetTickCount64() < end) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(writeEnd);
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buf, sizeof(buf), &got, nullptr) && got) run.out.append(buf, got);
  CloseHandle(readEnd);
  return run;
}

class HostSimSenders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(HostSimPath().empty());
    WNDCLASSA wc = {};
    wc.lpfnWndProc = ZeptProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TZEPT_Form";
    RegisterClassA(&wc);
    zept_ = CreateWindowExA(0, "TZEPT_Form", "ZEPT", WS_OVERLAPPEDWINDOW, 0, 0, 300, 80, nullptr,
                            nullptr, wc.hInstance, nullptr);
    ASSERT_NE(zept_, nullptr);
    gReceived.clear();
  }
  void TearDown() override {
    if (IsWindow(zept_)) DestroyWindow(zept_);
  }
  HWND zept_ = nullptr;
};

TEST_F(HostSimSenders, CopyDataCarriesExactlyTheGivenBytes) {
  struct Case {
    const char* args;
    std::string bytes;
  } cases[] = {
      {"send ANSWER", "ANSWER"},
      {"send --hex \"43 41 4E 43 45 4C 00 FF FF\"", std::string("CANCEL\0\xFF\xFF", 9)},
      {"send CANCEL --cbdata 7", std::string("CANCEL\0", 7)},
      {"send DIAL89990000000 --cbdata 4", "DIAL"},
      {"send --hex C4C8C0CB", "\xC4\xC8\xC0\xCB"},
      {"send --cbdata 0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    gReceived.clear();
    const RunResult run = HostSim(c.args);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.out, "reply 1\n");
    ASSERT_EQ(gReceived.size(), 1u);
    EXPECT_EQ(gReceived[0].msg, static_cast<UINT>(WM_COPYDATA));
    EXPECT_EQ(gReceived[0].data, c.bytes);
  }
}

TEST_F(HostSimSenders, PowerNoticeAndWindowState) {
  RunResult run = HostSim("power 7");
  EXPECT_EQ(run.out, "reply 1\n");
  ASSERT_EQ(gReceived.size(), 1u);
  EXPECT_EQ(gReceived[0].msg, static_cast<UINT>(WM_POWERBROADCAST));
  EXPECT_EQ(gReceived[0].wParam, 7u);

  run = HostSim("zept-window");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, "hidden\n");
  ShowWindow(zept_, SW_SHOWNOACTIVATE);
  run = HostSim("zept-window");
  EXPECT_EQ(run.out, "visible\n");
}

TEST_F(HostSimSenders, CloseZeptAndTheAbsentWindow) {
  RunResult run = HostSim("close-zept");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, "closed\n");
  EXPECT_FALSE(IsWindow(zept_));

  for (const char* args : {"zept-window", "send ANSWER", "power 0", "close-zept"}) {
    SCOPED_TRACE(args);
    run = HostSim(args);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, "absent\n");
  }
  EXPECT_TRUE(gReceived.empty());
}

TEST_F(HostSimSenders, BadCommandLinesAreRefused) {
  for (const char* args : {"", "send", "send --hex 4", "send --hex ZZ", "power", "power x",
                           "serve --skin", "frobnicate", "close-zept --timeout"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(HostSim(args).exitCode, 2u);
  }
  EXPECT_TRUE(gReceived.empty());
}

}  // namespace
