// Sent commands in a burst while the tray changes: the shell's calls that
// show a new state let the next sent message in, and none may be dropped
// or answered anything but 1. A phone on the far end of a null modem rings
// and hangs up meanwhile, so the state (and with it the tray icon, its tip
// and the window's icon) keeps changing.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "ExeFolder.h"
#include "PhoneModel.h"

namespace {

using namespace exe_folder;

std::string gExe;

std::uint64_t NowUs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// The phone model served on COM7 until stopped; a call rings for a while,
// then the caller gives up, again and again.
class Phone {
 public:
  Phone() {
    port_ = CreateFileA("\\\\.\\COM7", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    if (port_ == INVALID_HANDLE_VALUE) return;
    COMMTIMEOUTS t{MAXDWORD, 0, 5, 0, 1000};  // a read returns after 5 ms
    SetCommTimeouts(port_, &t);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Phone() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }
  bool open() const { return port_ != INVALID_HANDLE_VALUE; }
  // Status queries heard: ZEPT is connected and past its contacts phase.
  int polls() const { return polls_; }
  // Command lines heard: queries, answers, hang-ups.
  int commands() const { return commands_; }
  int rings() const { return rings_; }

 private:
  void Serve() {
    zept::phonesim::PhoneModel model;
    std::uint64_t next = NowUs() + 400000;
    std::size_t heard = 0;
    while (!stop_) {
      char buf[512];
      DWORD n = 0;
      if (!ReadFile(port_, buf, sizeof buf, &n, nullptr)) n = 0;
      const std::uint64_t now = NowUs();
      if (n) model.FromHostUs(std::string(buf, n), now);
      for (; heard < model.Commands().size(); ++heard, ++commands_)
        if (model.Commands()[heard].find("CPAS") != std::string::npos) ++polls_;
      if (now >= next) {
        if (model.Calls().empty()) {
          if (model.IncomingCall("+79990000001")) ++rings_;
        } else {
          model.RemoteHangup();
        }
        next = now + 700000;
      }
      std::string out;
      model.TakeDue(now, out);
      DWORD written = 0;
      if (!out.empty()) WriteFile(port_, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    }
  }

  HANDLE port_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> polls_{0};
  std::atomic<int> rings_{0};
  std::atomic<int> commands_{0};
};

TEST(Burst, TenThousandSentCommandsGetTenThousandRepliesOfOneWhileTheTrayChanges) {
  const std::string dir = NewFolder("burst");
  const std::string exe = dir + "ZEPT.exe";
  ASSERT_TRUE(CopyFileA(WindowsPath(gExe).c_str(), exe.c_str(), FALSE));
  std::ofstream(dir + "ZEPT.ini") << "[Main]\r\nCOM=COM6\r\n";
  Phone phone;
  ASSERT_TRUE(phone.open());

  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartIn(exe, dir, &pi));
  HWND h = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    h = FindWindowA("TZEPT_Form", "ZEPT");
    return h != nullptr;
  }));
  // Connected and through the contacts phase: the calls change the state.
  ASSERT_TRUE(WaitFor([&] { return phone.polls() >= 3; }, 60000)) << "ZEPT does not poll";

  // The calls move on during the burst, and the monitor carries out the
  // answers and hang-ups: the state changes, and with it the label, the tray
  // icon and its tip, and the window's icon.
  const int ringsBefore = phone.rings(), commandsBefore = phone.commands();

  // As a host sends: one command after the other, each right after the last
  // was answered (ZEPT answers before it acts, so the next arrives while the
  // last one's handler still runs), with a millisecond between: sent
  // messages go before posted ones, and without a gap the monitor's
  // hand-overs would wait for the end of the burst.
  constexpr int kCommands = 10000;
  int ones = 0, others = 0;
  const DWORD start = GetTickCount();
  for (int i = 0; i < kCommands; ++i) {
    const std::string text = i % 2 ? "ANSWER" : "CANCEL";
    COPYDATASTRUCT cds{0, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
    DWORD_PTR result = 0;
    const LRESULT sent = SendMessageTimeoutA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                             SMTO_ABORTIFHUNG, 5000, &result);
    if (sent && result == 1) {
      ++ones;
    } else {
      ++others;
    }
    Sleep(1);
  }
  const DWORD took = GetTickCount() - start;
  std::printf("%d commands in %lu ms; %d rings, %d commands at the phone meanwhile\n", kCommands,
              static_cast<unsigned long>(took), phone.rings() - ringsBefore,
              phone.commands() - commandsBefore);

  EXPECT_EQ(ones, kCommands) << others << " not answered 1, in " << took << " ms";
  const int rings = phone.rings() - ringsBefore, commands = phone.commands() - commandsBefore;
  EXPECT_GE(rings, 3) << "in " << took << " ms";
  EXPECT_GE(commands, 2) << "the monitor stood still during the burst of " << took << " ms";
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "ZEPT ended";
  PostMessageA(h, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: app_burst_tests <path of ZEPT.exe>\n");
    return 2;
  }
  gExe = argv[1];
  return RUN_ALL_TESTS();
}
