// The COM host connector against hostsim.exe, under Wine or Windows.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "HostSimProcess.h"
#include "platform/win32/HostConnector.h"

namespace zept::win32 {
namespace {

using hostsim_test::FindHostSim;
using hostsim_test::HostSim;
using hostsim_test::RunHostSim;

const std::u16string kRinging = u"\u0417\u0432\u043E\u043D\u043E\u043A";  // Звонок
const std::string kRingingUtf8 = "\xD0\x97\xD0\xB2\xD0\xBE\xD0\xBD\xD0\xBE\xD0\xBA";

class HostConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.ok());
    ASSERT_FALSE(FindHostSim().empty()) << "hostsim.exe not found above the test binary";
  }
  ComApartment com_;
  ComHostConnector connector_;
};

// The connector passes UTF-16 both ways; which code page a text comes
// from is the caller's business (the bridge's, through the code-page seam).
TEST_F(HostConnectorTest, TextsPassAsUtf16BothWays) {
  HostSim sim("--skin main.skin");
  ASSERT_TRUE(sim.ready());
  ASSERT_TRUE(connector_.FindWindowByCaption("Carvelo"));
  {
    auto host = connector_.Create("Drivora.SDK");
    ASSERT_NE(host, nullptr);
    std::u16string screen;
    EXPECT_TRUE(host->Call("GetInfo", u"DVSCREEN", &screen));
    EXPECT_EQ(screen, u"main.skin");
    EXPECT_TRUE(host->Call("Execute", u"SETLABEL;CUSTOMFONESTATUS;" + kRinging, nullptr));
    EXPECT_TRUE(host->Call("Execute", u"LOAD;" + kRinging + u".skin", nullptr));
    EXPECT_TRUE(host->Call("GetInfo", u"DVSCREEN", &screen));
    EXPECT_EQ(screen, kRinging + u".skin");
  }
  {
    auto second = connector_.Create("Drivora.SDK");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->Call("Execute", u"EXIT", nullptr));
  }
  EXPECT_EQ(sim.Stop(), (std::vector<std::string>{
                            "connect\t1",
                            "call\t1\tGetInfo\tDVSCREEN\tok\tmain.skin",
                            "call\t1\tExecute\tSETLABEL;CUSTOMFONESTATUS;" + kRingingUtf8 + "\tok",
                            "call\t1\tExecute\tLOAD;" + kRingingUtf8 + ".skin\tok",
                            "call\t1\tGetInfo\tDVSCREEN\tok\t" + kRingingUtf8 + ".skin",
                            "release\t1",
                            "connect\t2",
                            "call\t2\tExecute\tEXIT\tok",
                            "release\t2",
                            "stop",
                        }));
}

// hostsim as a slow and as a frozen front end, driven from threads that
// prepared themselves through the connector, as the host thread does.
TEST_F(HostConnectorTest, SlowAndHungHostFromThreadsOfTheirOwn) {
  HostSim sim("--delay-ms 300");
  ASSERT_TRUE(sim.ready());
  std::atomic<bool> done{false};
  DWORD took = 0;
  auto oneCall = [&] {
    auto prepared = connector_.PrepareThread();
    auto host = connector_.Create("Drivora.SDK");
    const DWORD t0 = GetTickCount();
    if (host && host->Call("Execute", u"SETIND;!PHONE;ON", nullptr)) took = GetTickCount() - t0;
    done = true;
  };
  std::thread(oneCall).join();
  EXPECT_TRUE(done);
  EXPECT_GE(took, 290u) << "the call did not take the configured time";

  ASSERT_EQ(RunHostSim("hang"), 0u);
  done = false;
  std::thread frozen(oneCall);
  Sleep(1000);
  EXPECT_FALSE(done) << "a call returned from a hung host";
  ASSERT_EQ(RunHostSim("answer"), 0u);
  for (int i = 0; i < 200 && !done; ++i) Sleep(50);
  EXPECT_TRUE(done) << "the call did not come back once the host answered";
  frozen.join();

  EXPECT_EQ(sim.Stop(), (std::vector<std::string>{
                            "connect\t1",
                            "call\t1\tExecute\tSETIND;!PHONE;ON\tok",
                            "release\t1",
                            "connect\t2",
                            "hang\t2\tExecute\tSETIND;!PHONE;ON",
                            "answer\t2",
                            "call\t2\tExecute\tSETIND;!PHONE;ON\tok",
                            "release\t2",
                            "stop",
                        }));
}

TEST_F(HostConnectorTest, FailedCallsEndInFalseAndTheObjectIsStillReleased) {
  HostSim sim("--unknown-method GetInfo --fail-prefix SETIND;");
  ASSERT_TRUE(sim.ready());
  {
    auto host = connector_.Create("Drivora.SDK");
    ASSERT_NE(host, nullptr);
    std::u16string result = u"untouched";
    EXPECT_FALSE(host->Call("GetInfo", u"DVSCREEN", &result));
    EXPECT_FALSE(host->Call("Frobnicate", u"x", nullptr));
    EXPECT_FALSE(host->Call("Execute", u"SETIND;!PHONE;ON", nullptr));
    EXPECT_TRUE(host->Call("Execute", u"PAUSE", nullptr));
    EXPECT_EQ(result, u"untouched");
  }
  EXPECT_EQ(sim.Stop(), (std::vector<std::string>{
                            "connect\t1",
                            "unknown\t1\tGetInfo",
                            "unknown\t1\tFrobnicate",
                            "call\t1\tExecute\tSETIND;!PHONE;ON\tfail",
                            "call\t1\tExecute\tPAUSE\tok",
                            "release\t1",
                            "stop",
                        }));
}

TEST_F(HostConnectorTest, ResultThatIsNoTextFailsOnlyWhenWanted) {
  HostSim sim("--dvscreen-null");
  ASSERT_TRUE(sim.ready());
  auto host = connector_.Create("Drivora.SDK");
  ASSERT_NE(host, nullptr);
  std::u16string result;
  EXPECT_FALSE(host->Call("GetInfo", u"DVSCREEN", &result));
  EXPECT_TRUE(host->Call("GetInfo", u"DVSCREEN", nullptr));
}

TEST_F(HostConnectorTest, NoCarveloWindowWhileTheServerIsRegistered) {
  HostSim sim("--no-window");
  ASSERT_TRUE(sim.ready());
  EXPECT_FALSE(connector_.FindWindowByCaption("Carvelo"));
  // The class is there all the same; it is the window check that keeps
  // ZEPT from creating an object.
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(L"Drivora.SDK", &clsid), S_OK);
}

TEST_F(HostConnectorTest, NoServerRegistered) {
  HostSim sim("--no-server");
  ASSERT_TRUE(sim.ready());
  EXPECT_TRUE(connector_.FindWindowByCaption("Carvelo"));
  EXPECT_EQ(connector_.Create("Drivora.SDK"), nullptr);
  EXPECT_EQ(sim.Stop(), (std::vector<std::string>{"stop"}));
}

TEST_F(HostConnectorTest, CleanStopRemovesTheRegistration) {
  {
    HostSim sim("");
    ASSERT_TRUE(sim.ready());
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(L"Drivora.SDK", &clsid), S_OK);
  }
  CLSID clsid;
  EXPECT_NE(CLSIDFromProgID(L"Drivora.SDK", &clsid), S_OK);
  EXPECT_EQ(connector_.Create("Drivora.SDK"), nullptr);
}

}  // namespace
}  // namespace zept::win32
