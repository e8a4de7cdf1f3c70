// The bridge end to end over COM: the main window's logic with the real
// connector and code page drives hostsim.exe through a ring.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HostSimProcess.h"
#include "app/Unit1.h"
#include "host/HostBridge.h"
#include "platform/win32/HostConnector.h"
#include "platform/win32/Win32Platform.h"

namespace zept {
namespace {

using hostsim_test::HostSim;

class DirectMainThread : public MainThread {
 public:
  bool Synchronize(const std::function<void()>& fn) override {
    fn();
    return true;
  }
};

class HostBridgeOverCom : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(com_.ok());
    ASSERT_EQ(GetACP(), 1251u) << "run with LC_ALL=ru_RU.UTF-8";
    system_.host = &connector_;
    system_.mainThread = &mainThread_;
    platform_ = system_.Get();
    char tmp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, tmp);
    pics_ = std::string(tmp) + "zept-host-pics-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(pics_.c_str(), nullptr);
  }
  void TearDown() override {
    for (const auto& f : files_) DeleteFileA(f.c_str());
    RemoveDirectoryA(pics_.c_str());
  }
  void Picture(const std::string& numberForm) {
    files_.push_back(pics_ + numberForm + ".jpg");
    std::ofstream(files_.back()) << "jpg";
  }
  // The form's own shutdown update stays out of the recorded calls.
  std::unique_ptr<TZEPT_Form> Form() {
    auto form = std::make_unique<TZEPT_Form>(platform_, /*startThread=*/false);
    form->FPicsPath = pics_;
    return form;
  }

  win32::ComApartment com_;
  win32::ComHostConnector connector_;
  DirectMainThread mainThread_;
  win32::Win32Platform system_;
  Platform platform_;
  std::string pics_;
  std::vector<std::string> files_;
};

TEST_F(HostBridgeOverCom, WholeRing) {
  HostSim sim("--skin main.skin");
  ASSERT_TRUE(sim.ready());
  auto form = Form();
  form->FSignal = 17;
  form->FBattery = 80;
  form->FNumber = "+79990000000";
  form->FPhonebook.Items.Add("\xCE\xF4\xE8\xF1") = {"89990000000", "\xCE\xF4\xE8\xF1"};  // Офис
  Picture("89990000000");

  form->FState = 6;
  ShowState(*form);
  form->FState = 4;
  ShowState(*form);
  form->FState = 7;
  ShowState(*form);
  form->Shutdown();

  const std::string office = "\xD0\x9E\xD1\x84\xD0\xB8\xD1\x81";
  const std::vector<std::string> ring = {
      "connect\t1",
      "call\t1\tExecute\tSETLABEL;CUSTOMNUMBER;89990000000\tok",
      "call\t1\tExecute\tSETLABEL;CUSTOMCALLER;" + office + "\tok",
      "release\t1",
      "connect\t2",
      "call\t2\tGetInfo\tDVSCREEN\tok\tmain.skin",
      "call\t2\tExecute\tLOAD;fonecall.skin\tok",
      "call\t2\tExecute\tPAUSE\tok",
      "release\t2",
      "connect\t3",
      "call\t3\tExecute\tSETLABEL;CUSTOMNUMBER;89990000000\tok",
      "call\t3\tExecute\tSETLABEL;CUSTOMCALLER;" + office + "\tok",
      "release\t3",
      "connect\t4",
      "call\t4\tExecute\tSETLABEL;CUSTOMTELMARIX;ON@OFF@17@80@\tok",
      "call\t4\tExecute\tSETIND;!PHONE;ON\tok",
      "call\t4\tExecute\tSETLABEL;CUSTOMFONESTATUS;\xD0\x97\xD0\xB2\xD0\xBE\xD0\xBD\xD0\xBE\xD0\xBA\tok",
      "call\t4\tGetInfo\tDVSCREEN\tok\tfonecall.skin",
      "release\t4",
      // In call: the caller again, then the update.
      "connect\t5",
      "call\t5\tExecute\tSETLABEL;CUSTOMNUMBER;89990000000\tok",
      "call\t5\tExecute\tSETLABEL;CUSTOMCALLER;" + office + "\tok",
      "release\t5",
      "connect\t6",
      "call\t6\tExecute\tSETLABEL;CUSTOMTELMARIX;ON@OFF@17@80@\tok",
      "call\t6\tExecute\tSETIND;!PHONE;ON\tok",
      "call\t6\tExecute\tSETLABEL;CUSTOMFONESTATUS;"
      "\xD0\xA1\xD0\xBE\xD0\xB5\xD0\xB4\xD0\xB8\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xBE\tok",  // Соединено
      "call\t6\tGetInfo\tDVSCREEN\tok\tfonecall.skin",
      "release\t6",
      // Call ended: shown as ready, the call screen is left.
      "connect\t7",
      "call\t7\tExecute\tSETLABEL;CUSTOMTELMARIX;ON@OFF@17@80@\tok",
      "call\t7\tExecute\tSETIND;!PHONE;ON\tok",
      "call\t7\tExecute\tSETLABEL;CUSTOMFONESTATUS;\xD0\xA1\xD0\xB5\xD1\x82\xD1\x8C\tok",  // Сеть
      "call\t7\tGetInfo\tDVSCREEN\tok\tfonecall.skin",
      "call\t7\tExecute\tRESUME\tok",
      "call\t7\tExecute\tEXIT\tok",
      "release\t7",
      // Shutdown: the call screen is looked for (gone already), then the update.
      "connect\t8",
      "call\t8\tGetInfo\tDVSCREEN\tok\tmain.skin",
      "release\t8",
      "connect\t9",
      "call\t9\tExecute\tSETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@\tok",
      "call\t9\tExecute\tSETIND;!PHONE;OFF\tok",
      "call\t9\tExecute\tSETLABEL;CUSTOMFONESTATUS;"
      "\xD0\x9D\xD0\xB5\xD1\x82 \xD1\x81\xD0\xB2\xD1\x8F\xD0\xB7\xD0\xB8\tok",  // Нет связи
      "call\t9\tGetInfo\tDVSCREEN\tok\tmain.skin",
      "release\t9",
      "stop",
  };
  EXPECT_EQ(sim.Stop(), ring);
}

TEST_F(HostBridgeOverCom, MissingHostPartsSendNothing) {
  for (const char* fault : {"--no-window", "--no-server"}) {
    SCOPED_TRACE(fault);
    HostSim sim(fault);
    ASSERT_TRUE(sim.ready());
    auto form = Form();
    form->FState = 6;
    form->FNumber = "+79990000000";
    ShowState(*form);  // returns: no message box holds it up
    form->Shutdown();
    EXPECT_EQ(sim.Stop(), (std::vector<std::string>{"stop"}));
  }
}

TEST_F(HostBridgeOverCom, FailingFirstExecuteEndsTheUpdate) {
  HostSim sim("--fail-prefix SETLABEL;CUSTOMTELMARIX;");
  ASSERT_TRUE(sim.ready());
  auto form = Form();
  form->FState = 0;  // ready, then the shutdown's no link
  UpdateHost(*form);
  form->Shutdown();
  EXPECT_EQ(sim.Stop(), (std::vector<std::string>{
                            "connect\t1",
                            "call\t1\tExecute\tSETLABEL;CUSTOMTELMARIX;ON@OFF@0@0@\tfail",
                            "release\t1",
                            "connect\t2",
                            "call\t2\tGetInfo\tDVSCREEN\tok\tmain.skin",
                            "release\t2",
                            "connect\t3",
                            "call\t3\tExecute\tSETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@\tfail",
                            "release\t3",
                            "stop",
                        }));
}

}  // namespace
}  // namespace zept
