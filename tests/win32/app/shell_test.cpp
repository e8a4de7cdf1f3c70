// ZEPT.exe started from a fresh folder and driven from outside, as the host
// and the shell would drive it.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ExeFolder.h"
#include "HostSimProcess.h"

namespace {

using namespace exe_folder;

constexpr UINT kTrayMessage = WM_APP + 1;  // the window's tray callback

std::string gExe;  // ZEPT.exe as built

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

HWND FindZept() { return FindWindowA("TZEPT_Form", "ZEPT"); }

class Zept {
 public:
  explicit Zept(const std::string& exe) {
    started_ = StartIn(exe, exe.substr(0, exe.find_last_of('\\')), &pi_);
  }
  ~Zept() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  // Waits for the process to end; its exit code, or -1 after `ms`.
  long Wait(DWORD ms = 20000) {
    if (WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<long>(code);
  }
  bool Running() { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
  // The main window, once it belongs to this process.
  HWND Window() {
    HWND found = nullptr;
    WaitFor([&] {
      HWND h = FindZept();
      DWORD pid = 0;
      if (h) GetWindowThreadProcessId(h, &pid);
      if (pid == pi_.dwProcessId) found = h;
      return found != nullptr || !Running();
    });
    return found;
  }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

std::string Install(const std::string& folder, const std::string& name) {
  const std::string exe = folder + name;
  EXPECT_TRUE(CopyFileA(WindowsPath(gExe).c_str(), exe.c_str(), FALSE)) << exe;
  return exe;
}

LRESULT SendText(HWND h, const std::string& text, DWORD cbData) {
  COPYDATASTRUCT cds{};
  cds.cbData = cbData;
  cds.lpData = const_cast<char*>(text.data());
  DWORD_PTR result = 0;
  SendMessageTimeoutA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 10000,
                      &result);
  return static_cast<LRESULT>(result);
}

LRESULT Send(HWND h, UINT msg, WPARAM w, LPARAM l) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(h, msg, w, l, SMTO_ABORTIFHUNG, 10000, &result);
  return static_cast<LRESULT>(result);
}

// Closes the window as its close button does; the program must end with 0.
void CloseAndWait(Zept& z, HWND h) {
  PostMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(z.Wait(), 0);
}

TEST(Shell, FirstStartWritesTheFiveKeysAtShutdown) {
  const std::string dir = NewFolder("shell");
  Zept z(Install(dir, "ZEPT.exe"));
  ASSERT_TRUE(z.started());
  HWND h = z.Window();
  ASSERT_NE(h, nullptr);
  char cls[64] = {};
  GetClassNameA(h, cls, sizeof cls);
  EXPECT_STREQ(cls, "TZEPT_Form");
  EXPECT_FALSE(IsWindowVisible(h)) << "hidden at start";
  // The form's size, or more where its texts need it (the port's condition
  // may already be known).
  RECT rc{};
  GetClientRect(h, &rc);
  EXPECT_GE(rc.right - rc.left, 284);
  EXPECT_GE(rc.bottom - rc.top, 39);
  Sleep(1500);  // a few timer ticks and worker reports
  EXPECT_FALSE(Exists(dir + "ZEPT.ini")) << "nothing is written at start";
  CloseAndWait(z, h);
  EXPECT_EQ(ReadFile(dir + "ZEPT.ini"),
            "[Main]\r\nCOM=COM1\r\ndemo=0\r\nAnswer=ATA\r\nHangup=ATH\r\nDial=ATD\r\n");
}

TEST(Shell, KeepsTheKeysItDoesNotWrite) {
  const std::string dir = NewFolder("shell");
  const std::string ini = dir + "ZEPT.ini";
  {
    std::ofstream f(ini, std::ios::binary);
    f << "[Main]\r\nCOM=COM5\r\npics_path=D:\\pics\\\r\ndebuglog=1\r\ndemo=2\r\n";
  }
  Zept z(Install(dir, "ZEPT.exe"));
  HWND h = z.Window();
  ASSERT_NE(h, nullptr);
  CloseAndWait(z, h);
  char buf[256];
  auto get = [&](const char* key) {
    GetPrivateProfileStringA("Main", key, "<none>", buf, sizeof buf, ini.c_str());
    return std::string(buf);
  };
  EXPECT_EQ(get("COM"), "COM5");
  EXPECT_EQ(get("pics_path"), "D:\\pics\\");
  EXPECT_EQ(get("debuglog"), "1");
  EXPECT_EQ(get("demo"), "1");
  EXPECT_EQ(get("Answer"), "ATA");
  EXPECT_EQ(get("Dial"), "ATD");
}

TEST(Shell, RenamedExecutableUsesItsOwnIniAndStaysASingleInstance) {
  const std::string dir = NewFolder("shell");
  Zept z(Install(dir, "Phone.exe"));
  HWND h = z.Window();
  ASSERT_NE(h, nullptr) << "the title stays ZEPT";

  // A second copy, under the usual name, ends at once and leaves the first.
  Zept second(Install(dir, "ZEPT.exe"));
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_TRUE(z.Running());
  EXPECT_EQ(FindZept(), h);
  EXPECT_FALSE(Exists(dir + "ZEPT.ini")) << "the second copy wrote a configuration";

  CloseAndWait(z, h);
  EXPECT_TRUE(Exists(dir + "Phone.ini"));
  EXPECT_FALSE(Exists(dir + "ZEPT.ini"));
}

TEST(Shell, AnswersEveryMessageWithOneAndTogglesFromTheTray) {
  const std::string dir = NewFolder("shell");
  Zept z(Install(dir, "ZEPT.exe"));
  HWND h = z.Window();
  ASSERT_NE(h, nullptr);

  EXPECT_EQ(SendText(h, "ANSWER", 6), 1);
  EXPECT_EQ(SendText(h, std::string("CANCEL\0xx", 9), 9), 1);
  EXPECT_EQ(SendText(h, "HELLO", 5), 1);
  EXPECT_EQ(SendText(h, "", 0), 1);
  EXPECT_EQ(SendText(h, "DIAL1;+CMGF=1", 13), 1);
  EXPECT_EQ(Send(h, WM_POWERBROADCAST, 0, 0), 1);
  EXPECT_EQ(Send(h, WM_POWERBROADCAST, 7, 0), 1);
  EXPECT_EQ(Send(h, WM_POWERBROADCAST, 2, 0), 1);

  // A click shows or hides the window at once, or, when it came while the
  // window was inside a call to the shell, right after that call.
  auto visibleSoon = [&](bool want) {
    return WaitFor([&] { return (IsWindowVisible(h) != FALSE) == want; }, 2000);
  };
  Send(h, kTrayMessage, 1, WM_LBUTTONDOWN);
  Sleep(200);
  EXPECT_FALSE(IsWindowVisible(h)) << "a press alone is no click";
  Send(h, kTrayMessage, 1, WM_LBUTTONUP);
  EXPECT_TRUE(visibleSoon(true));
  RECT wr{};
  GetWindowRect(h, &wr);
  EXPECT_EQ(wr.left, 0);
  EXPECT_EQ(wr.top, 0);
  Send(h, kTrayMessage, 1, WM_LBUTTONUP);
  EXPECT_TRUE(visibleSoon(false));
  Send(h, kTrayMessage, 1, WM_LBUTTONUP);
  ASSERT_TRUE(visibleSoon(true));

  // Closing the shown window ends the program and writes the configuration.
  CloseAndWait(z, h);
  EXPECT_TRUE(Exists(dir + "ZEPT.ini"));
  EXPECT_EQ(FindZept(), nullptr);
}

// Started together, both would find no window yet: only one may run.
TEST(Shell, TwoStartsTenMillisecondsApartRunOneZept) {
  for (int round = 0; round < 3; ++round) {
    const std::string dir = NewFolder("twice");
    const std::string exe = Install(dir, "ZEPT.exe");
    Zept a(exe);
    Sleep(10);
    Zept b(exe);
    ASSERT_TRUE(a.started() && b.started());
    ASSERT_TRUE(WaitFor([&] { return !a.Running() || !b.Running(); }, 15000))
        << "round " << round << ": both still run";
    Sleep(3000);  // a second ZEPT would have its window and its link by now
    Zept& running = a.Running() ? a : b;
    Zept& ended = a.Running() ? b : a;
    EXPECT_TRUE(running.Running()) << "round " << round;
    EXPECT_EQ(ended.Wait(0), 0) << "round " << round;
    HWND h = running.Window();
    ASSERT_NE(h, nullptr) << "round " << round;
    EXPECT_EQ(FindZept(), h);
    CloseAndWait(running, h);
  }
}

// Starting ZEPT again is how a user opens a tray program: the second start
// still ends, and the running one shows its status window.
TEST(Shell, SecondStartShowsTheRunningZept) {
  const std::string dir = NewFolder("shell");
  const std::string exe = Install(dir, "ZEPT.exe");
  Zept z(exe);
  HWND h = z.Window();
  ASSERT_NE(h, nullptr);
  Sleep(500);
  ASSERT_FALSE(IsWindowVisible(h));
  Zept second(exe);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.Wait(10000), 0);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(h) != FALSE; }, 5000)) << "not shown";
  EXPECT_TRUE(z.Running());
  // Shown already: a third start leaves it shown.
  Zept third(exe);
  EXPECT_EQ(third.Wait(10000), 0);
  Sleep(300);
  EXPECT_TRUE(IsWindowVisible(h));
  CloseAndWait(z, h);
}

struct BoxSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK MatchBox(HWND h, LPARAM l) {
  auto* s = reinterpret_cast<BoxSearch*>(l);
  char cls[16] = {};
  DWORD owner = 0;
  GetWindowThreadProcessId(h, &owner);
  GetClassNameA(h, cls, sizeof cls);
  if (owner == s->pid && std::string(cls) == "#32770" && IsWindowVisible(h)) {
    s->found = h;
    return FALSE;
  }
  return TRUE;
}

// The first top-level dialog box of process `pid`.
HWND FindBoxOf(DWORD pid) {
  BoxSearch s{pid, nullptr};
  EnumWindows(&MatchBox, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Every text of the box's static controls, one after another.
std::string BoxText(HWND box) {
  std::string text;
  for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[16] = {};
    GetClassNameA(c, cls, sizeof cls);
    if (_stricmp(cls, "Static") != 0) continue;
    char buf[1024] = {};
    GetWindowTextA(c, buf, sizeof buf);
    text += buf;
  }
  return text;
}

int ZeptWindows() {
  int n = 0;
  for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, "TZEPT_Form", "ZEPT")) != nullptr;) ++n;
  return n;
}

// A start while the running ZEPT is ending (its window closing, its host
// slow to answer the shutdown) waits for it and runs: exactly one ZEPT is
// left, whenever the start comes.
TEST(Shell, ARestartWhileZeptEndsLeavesExactlyOneZept) {
  ASSERT_FALSE(hostsim_test::FindHostSim().empty()) << "hostsim.exe not found above the test";
  for (const int hostMs : {0, 400}) {
    hostsim_test::HostSim host(hostMs ? "--delay-ms " + std::to_string(hostMs) : "");
    ASSERT_TRUE(host.ready());
    for (const DWORD after : {500u, 1600u, 4000u}) {
      const std::string what =
          "host " + std::to_string(hostMs) + " ms, restart " + std::to_string(after) + " ms";
      const std::string exe = Install(NewFolder("restart"), "ZEPT.exe");
      Zept first(exe);
      HWND h = first.Window();
      ASSERT_NE(h, nullptr) << what;
      Sleep(2500);  // its first host updates have gone out
      PostMessageA(h, WM_CLOSE, 0, 0);
      Sleep(after);
      Zept second(exe);
      ASSERT_TRUE(second.started()) << what;
      EXPECT_EQ(first.Wait(25000), 0) << what;
      HWND running = second.Window();
      EXPECT_NE(running, nullptr) << what << ": the restart did not run";
      Sleep(1500);  // a start that gave up would have ended by now
      EXPECT_TRUE(second.Running()) << what;
      EXPECT_EQ(ZeptWindows(), 1) << what;
      if (running) CloseAndWait(second, running);
    }
  }
}

// A program that holds ZEPT's mutex and has no ZEPT window: the start says
// so in a box, notes it in the log, and ends with a code of its own.
TEST(Shell, AHeldStartUpLockIsShownAndEndsTheStart) {
  const std::string dir = NewFolder("held");
  {
    std::ofstream f(dir + "ZEPT.ini", std::ios::binary);
    f << "[Main]\r\ndebuglog=1\r\n";
  }
  const std::string exe = Install(dir, "ZEPT.exe");
  HANDLE held = CreateMutexA(nullptr, TRUE, "Local\\ZEPT.Instance");
  ASSERT_NE(held, nullptr);
  ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a ZEPT still runs";
  const DWORD start = GetTickCount();
  Zept z(exe);
  ASSERT_TRUE(z.started());
  DWORD pid = 0;
  HWND box = nullptr;
  // The start's process id, as the box's owner.
  WaitFor([&] {
    for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr;) {
      GetWindowThreadProcessId(w, &pid);
      if (IsWindowVisible(w) && BoxText(w).find("ZEPT.Instance") != std::string::npos) {
        box = w;
        return true;
      }
    }
    return !z.Running();
  }, 15000);
  ASSERT_NE(box, nullptr) << "no box";
  const DWORD shownAfter = GetTickCount() - start;
  EXPECT_GE(shownAfter, 4500u) << "did not wait for a ZEPT window to come";
  EXPECT_EQ(FindZept(), nullptr);
  EXPECT_TRUE(z.Running()) << "ended before the box was closed";
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(z.Wait(10000), 2);
  const std::string log = ReadFile(dir + "hardware.log");
  EXPECT_NE(log.find("ZEPT-info not started: another program holds Local\\ZEPT.Instance"),
            std::string::npos)
      << log;

  // Released, the next start runs.
  ReleaseMutex(held);
  Zept next(exe);
  HWND h = next.Window();
  ASSERT_NE(h, nullptr) << "a released lock still stopped the start";
  CloseAndWait(next, h);

  // A handle kept open without owning it holds nothing: ZEPT runs.
  CloseHandle(held);
  held = CreateMutexA(nullptr, FALSE, "Local\\ZEPT.Instance");
  Zept unowned(exe);
  h = unowned.Window();
  EXPECT_NE(h, nullptr) << "an unowned handle stopped the start";
  if (h) CloseAndWait(unowned, h);
  CloseHandle(held);
}

// A stand-in for a ZEPT that holds the mutex and has its window, on a
// thread of its own: one that is closing answers "ZEPT.ShowStatus" with 0,
// a hung one does not answer at all.
class FakeZept {
 public:
  explicit FakeZept(bool answers) : answers_(answers) {
    thread_ = CreateThread(nullptr, 0, &FakeZept::Run, this, 0, nullptr);
    WaitFor([&] { return ready_; }, 5000);
  }
  ~FakeZept() {
    stop_ = true;
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
  }
  void ReleaseMutexNow() { release_ = true; }

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == RegisterWindowMessageA("ZEPT.ShowStatus")) return 0;  // closing
    return DefWindowProcA(h, m, w, l);
  }
  static DWORD WINAPI Run(LPVOID p) {
    auto* self = static_cast<FakeZept*>(p);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Local\\ZEPT.Instance");
    WNDCLASSA wc{};
    wc.lpfnWndProc = &FakeZept::Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TZEPT_Form";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "TZEPT_Form", "ZEPT", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                             nullptr, wc.hInstance, nullptr);
    self->ready_ = true;
    bool released = false;
    while (!self->stop_) {
      if (self->release_ && !released) {
        DestroyWindow(h);  // as a ZEPT that has ended
        ReleaseMutex(mutex);
        released = true;
      }
      MSG msg;
      // A hung one takes no message, sent ones included.
      if (self->answers_)
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(20);
    }
    if (!released) {
      DestroyWindow(h);
      ReleaseMutex(mutex);
    }
    CloseHandle(mutex);
    UnregisterClassA("TZEPT_Form", wc.hInstance);
    return 0;
  }
  const bool answers_;
  volatile bool ready_ = false, stop_ = false, release_ = false;
  HANDLE thread_ = nullptr;
};

// A ZEPT whose window says it is closing is waited for, and the start runs
// once it ended; one that neither answers nor ends within 3 + 15 s is
// shown in a box, and the start ends with a code of its own.
TEST(Shell, AStartWaitsForAZeptThatIsClosingAndGivesUpOnOneThatStays) {
  const std::string exe = Install(NewFolder("ending"), "ZEPT.exe");
  {
    FakeZept closing(true);
    Zept z(exe);
    ASSERT_TRUE(z.started());
    Sleep(3000);
    EXPECT_TRUE(z.Running()) << "gave up on a ZEPT that is closing";
    closing.ReleaseMutexNow();
    HWND h = z.Window();
    ASSERT_NE(h, nullptr) << "did not run once the closing ZEPT ended";
    CloseAndWait(z, h);
  }
  {
    FakeZept hung(false);
    const DWORD start = GetTickCount();
    Zept z(exe);
    ASSERT_TRUE(z.started());
    HWND box = nullptr;
    WaitFor([&] {
      for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr;)
        if (IsWindowVisible(w) && BoxText(w).find("15") != std::string::npos) box = w;
      return box != nullptr || !z.Running();
    }, 40000);
    ASSERT_NE(box, nullptr) << "no box";
    EXPECT_GE(GetTickCount() - start, 17500u) << "did not wait 3 s for an answer and 15 s more";
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(z.Wait(10000), 3);
  }
}

TEST(Shell, PostedNoticesAndCommandsAreIgnored) {
  const std::string dir = NewFolder("shell");
  Zept z(Install(dir, "ZEPT.exe"));
  HWND h = z.Window();
  ASSERT_NE(h, nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  // Any program can post these; none can be answered, and none may raise.
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(PostMessageA(h, WM_POWERBROADCAST, i % 2 ? 7 : 0, 0));
  }
  COPYDATASTRUCT cds{0, 6, const_cast<char*>("ANSWER")};
  PostMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));  // the system may refuse it
  EXPECT_EQ(SendText(h, "ANSWER", 6), 1) << "the posted flood was not handled";
  Sleep(1000);
  EXPECT_EQ(FindBoxOf(pid), nullptr) << "an error box for a posted message";
  EXPECT_TRUE(z.Running());
  // Sent ones are still answered.
  EXPECT_EQ(Send(h, WM_POWERBROADCAST, 0, 0), 1);
  EXPECT_EQ(Send(h, WM_POWERBROADCAST, 7, 0), 1);
  CloseAndWait(z, h);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: app_shell_tests <path of ZEPT.exe>\n");
    return 2;
  }
  gExe = argv[1];
  return RUN_ALL_TESTS();
}
