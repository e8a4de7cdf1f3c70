// Whole cycles of the monitor loop against the phone model: connect, the
// real contacts phase, calls in and out, commands from the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Fakes.h"
#include "PhoneModel.h"
#include "TempDir.h"
#include "app/Unit1.h"
#include "monitor/ReadThread.h"
#include "window_thread.h"

namespace zept {
namespace {

namespace fs = std::filesystem;
using phonesim::Call;
using phonesim::PhoneModel;
using phonesim::RingType;

class Cycle : public testing::WindowThreadTest {
 protected:
  void SetUp() override {
    fp.exePath = tmp.MakeProgramFolder();
    phone.AddEntry("ME", "81234567890", "Ivan");
    fp.serial.SetPeer(&phone);
    Build(fp.Get(), &ReadContacts);
    t->FPortName = form->FPortName;
  }

  bool Sent(const std::string& command) const {
    const auto& c = phone.Commands();
    return std::find(c.begin(), c.end(), command) != c.end();
  }

  fakes::TempDir tmp{"monitor"};
  const fs::path dir = tmp.path();
  fakes::FakePlatform fp;
  PhoneModel phone;
};

TEST_F(Cycle, ConnectsReadsContactsAndPolls) {
  ASSERT_TRUE(t->Turn());
  EXPECT_EQ(form->FState, 0);  // 5 was shown, then the contacts phase ended well
  EXPECT_TRUE(fs::exists(dir / "phonepics" / "phonebook.txt"));
  ASSERT_TRUE(TurnUntil([&] { return form->FBattery != 0; }));
  EXPECT_EQ(form->FBattery, phone.battery);
  EXPECT_EQ(form->FSignal, phone.signal);
  EXPECT_EQ(form->FState, 0);
}

TEST_F(Cycle, IncomingCallAnsweredFromTheWindowAndEndedByTheCaller) {
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 0; }));
  phone.IncomingCall("81234567890", RingType::kUnknown);
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 6; }));
  ASSERT_TRUE(TurnUntil([&] { return form->FNumber == "81234567890"; }));
  EXPECT_EQ(form->FState, 6);

  form->FCommand = 1;
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 4; }));
  EXPECT_TRUE(Sent("ATA"));
  ASSERT_FALSE(phone.Calls().empty());
  EXPECT_EQ(phone.Calls()[0].stat, Call::kActive);

  phone.RemoteHangup();
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 0; }));
  EXPECT_TRUE(phone.Calls().empty());
}

TEST_F(Cycle, DialFromTheWindowThenHangUp) {
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 0; }));
  form->FCommand = 3;
  form->FDialNumber = "112";
  ASSERT_TRUE(TurnUntil([&] { return Sent("ATD112;"); }));
  EXPECT_EQ(form->FState, 3);
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 4; }));  // the far end answered
  EXPECT_EQ(form->FNumber, "112");

  form->FCommand = 2;
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 0; }));
  EXPECT_TRUE(Sent("ATH"));
  EXPECT_TRUE(phone.Calls().empty());
}

TEST_F(Cycle, DroppedLinkIsReportedAndReconnected) {
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 0; }));
  phone.Drop();
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 255; }));
  EXPECT_TRUE(form->FResult == kLinkReadFailed || form->FResult == kLinkNoPort);
  phone.Return();
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 0; }));
  EXPECT_GE(fp.serial.opens, 2);
}

// A Bluetooth phone that leaves the car: the port stays open, takes every
// write and reads nothing. Past the silence bound the link is lost as any
// other: reported, the call screen left, the phone reset again once back.
TEST_F(Cycle, PhoneOutOfReachIsALostLinkWithinTheBound) {
  const std::string noLink = "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8";
  const std::vector<std::string> labels = {
      "Execute:SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@", "Execute:SETIND;!PHONE;OFF",
      "Execute:SETLABEL;CUSTOMFONESTATUS;" + noLink, "GetInfo:DVSCREEN"};
  struct Case {
    const char* what;
    PhoneState state;  // while the phone falls silent, and again once it is back
  };
  for (const Case& c : {Case{"idle", kStateReady}, Case{"ringing", kStateRinging},
                        Case{"in a call", kStateConnected}}) {
    SCOPED_TRACE(c.what);
    const bool call = c.state != kStateReady;
    ASSERT_TRUE(TurnUntil([&] { return form->FState == 0; }));
    if (call) {
      phone.IncomingCall("81234567890", RingType::kUnknown);
      // The ring is shown with its caller: wait for both.
      ASSERT_TRUE(TurnUntil(
          [&] { return form->FState == kStateRinging && form->FNumber == "81234567890"; }));
      if (c.state == kStateConnected) {
        form->FCommand = kCommandAnswer;
        ASSERT_TRUE(TurnUntil([&] { return form->FState == kStateConnected; }));
      }
      fp.host.screen = "fonecall.skin";  // the host shows its call screen
    }
    form->TimerTimer();
    fp.host.calls.clear();

    phone.SetSilence(true);
    const std::uint64_t from = fp.clock.now;
    ASSERT_TRUE(TurnUntil([&] { return form->FState == 255; }));
    const std::uint64_t took = fp.clock.now - from;
    EXPECT_GE(took, TSilenceWatch::kSilenceMs);
    EXPECT_LE(took, 13000u);
    EXPECT_EQ(form->FResult, kLinkReadFailed);
    form->TimerTimer();
    std::vector<std::string> expected = {"GetInfo:DVSCREEN"};
    if (call) expected.insert(expected.end(), {"Execute:RESUME", "Execute:EXIT"});
    expected.insert(expected.end(), labels.begin(), labels.end());
    EXPECT_EQ(fp.host.Texts(), expected);
    fp.host.screen = "main.skin";

    const auto resets = std::count(phone.Commands().begin(), phone.Commands().end(), "ATZ");
    phone.SetSilence(false);
    ASSERT_TRUE(TurnUntil([&] { return form->FState == c.state; }));
    EXPECT_EQ(std::count(phone.Commands().begin(), phone.Commands().end(), "ATZ"), resets + 1);
    if (call) phone.RemoteHangup();
  }
}

TEST_F(Cycle, PhoneThatAnswersLateIsNoLostLink) {
  ASSERT_TRUE(TurnUntil([&] { return form->FState == 0; }));
  phone.replyDelayMs = 2500;  // every answer after the reply wait has ended
  const std::uint64_t from = fp.clock.now;
  int turns = 0;
  while (fp.clock.now - from < 120000 && turns++ < 1000) {
    ASSERT_TRUE(t->Turn());
    ASSERT_NE(form->FState, 255) << "after " << (fp.clock.now - from) << " ms";
  }
  EXPECT_EQ(fp.serial.opens, 1);
}

}  // namespace
}  // namespace zept
