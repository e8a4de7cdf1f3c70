// The program's own texts reach the host right on a Windows of any ANSI code
// page; names from the phone keep the ANSI path. Registered twice: under
// code page 1251 and under 1252, where the two paths part.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "HostSimProcess.h"
#include "app/Unit1.h"
#include "platform/win32/HostConnector.h"
#include "platform/win32/Win32Platform.h"

namespace zept {
namespace {

using hostsim_test::HostSim;

class Direct : public MainThread {
 public:
  bool Synchronize(const std::function<void()>& fn) override {
    fn();
    return true;
  }
};

// What the ANSI code page makes of `ansi`, in UTF-8 as hostsim logs it.
std::string AnsiAsUtf8(const std::string& ansi) {
  wchar_t w[64];
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w, 64);
  char u[256];
  const int m = WideCharToMultiByte(CP_UTF8, 0, w, n, u, sizeof u, nullptr, nullptr);
  return std::string(u, m);
}

TEST(HostCodePage, OwnTextsFrom1251NamesThroughTheAnsiCodePage) {
  // The run that stands for a non-Russian Windows must really have one.
  if (const char* want = std::getenv("ZEPT_EXPECT_ACP")) {
    ASSERT_EQ(GetACP(), std::strtoul(want, nullptr, 10));
  }
  win32::ComApartment com;
  ASSERT_TRUE(com.ok());
  win32::ComHostConnector connector;
  Direct mainThread;
  win32::Win32Platform system;
  system.host = &connector;
  system.mainThread = &mainThread;
  Platform platform = system.Get();
  HostSim sim("--skin main.skin");
  ASSERT_TRUE(sim.ready());
  {
    TZEPT_Form form(platform, /*startThread=*/false);
    form.FNumber = "+79990000000";
    const std::string name = "\xC8\xE2\xE0\xED";  // Иван in 1251; ÈâàÍ in 1252
    form.FPhonebook.Items.Add(name) = {"89990000000", name};
    form.FState = kStateNoLink;
    form.FResult = kLinkNoPort;
    ShowState(form);
    ShowCaller(form);
    const std::vector<std::string> log = sim.Stop();
    const std::string noPort =
        "\xD0\x9D\xD0\xB5\xD1\x82 \xD0\xBF\xD0\xBE\xD1\x80\xD1\x82\xD0\xB0";  // Нет порта
    auto has = [&](const std::string& line) {
      for (const auto& l : log)
        if (l == line) return true;
      return false;
    };
    EXPECT_TRUE(has("call\t1\tExecute\tSETLABEL;CUSTOMFONESTATUS;" + noPort + "\tok"))
        << "code page " << GetACP();
    EXPECT_TRUE(has("call\t2\tExecute\tSETLABEL;CUSTOMCALLER;" + AnsiAsUtf8(name) + "\tok"))
        << "code page " << GetACP();
    if (GetACP() != 1251) {
      EXPECT_NE(AnsiAsUtf8(name), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
    }
    form.Shutdown();
  }
}

}  // namespace
}  // namespace zept
