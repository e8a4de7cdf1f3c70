#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Fakes.h"
#include "app/StatusDetails.h"
#include "app/Unit1.h"
#include "monitor/ReadThread.h"

namespace zept {
namespace {

const std::string kNoPort = "\xCD\xE5\xF2 \xEF\xEE\xF0\xF2\xE0";       // Нет порта
const std::string kNoLink = "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8";       // Нет связи
const std::string kReady = "\xD1\xE5\xF2\xFC";                          // Сеть
const std::string kDialling = "\xCD\xE0\xE1\xEE\xF0 \xED\xEE\xEC\xE5\xF0\xE0";  // Набор номера
const std::string kInCall = "\xD1\xEE\xE5\xE4\xE8\xED\xE5\xED\xEE";     // Соединено
const std::string kReading =
    "\xD7\xF2\xE5\xED\xE8\xE5 \xEA\xEE\xED\xF2\xE0\xEA\xF2\xEE\xE2";    // Чтение контактов
const std::string kRinging = "\xC7\xE2\xEE\xED\xEE\xEA";                // Звонок
const std::string kEnded = "\xC7\xE2\xEE\xED\xEE\xEA \xEE\xEA\xEE\xED\xF7\xE5\xED";  // Звонок окончен
const std::string kUnknown = "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xEE";  // Неизвестно

// Each host connection named by what opened it: "caller" (number label
// first), "screen" (the call-screen check) or "update" (phone label first).
std::vector<std::string> Connections(const fakes::RecordingHost& host) {
  std::vector<std::string> out;
  int last = 0;
  for (const auto& c : host.calls) {
    if (c.connection == last) continue;
    last = c.connection;
    if (c.arg.rfind("SETLABEL;CUSTOMNUMBER;", 0) == 0) out.push_back("caller");
    else if (c.method == "GetInfo") out.push_back("screen");
    else if (c.arg.rfind("SETLABEL;CUSTOMTELMARIX;", 0) == 0) out.push_back("update");
    else out.push_back("?" + c.arg);
  }
  return out;
}

// The status label text the host received last.
std::string HostStatus(const fakes::RecordingHost& host) {
  std::string s;
  for (const auto& c : host.calls)
    if (c.arg.rfind("SETLABEL;CUSTOMFONESTATUS;", 0) == 0) s = c.arg.substr(26);
  return s;
}

class Status : public ::testing::Test {
 protected:
  Status() { fp.exePath = "/opt/car/ZEPT.exe"; }
  fakes::FakePlatform fp;
};

TEST_F(Status, TextForEveryState) {
  struct Row {
    std::uint8_t state;
    std::int32_t result;
    const std::string& text;
  } rows[] = {
      {255, -99, kNoPort}, {255, -97, kNoLink}, {255, -96, kNoLink}, {255, -95, kNoLink},
      {255, 0, kNoLink},   {0, 0, kReady},      {3, 0, kDialling},   {4, 0, kInCall},
      {5, 0, kReading},    {6, 0, kRinging},    {7, 0, kEnded},      {1, 0, kUnknown},
      {2, 0, kUnknown},    {8, 0, kUnknown},    {127, 0, kUnknown},  {128, 0, kUnknown},
      {254, -99, kUnknown}, {0, -99, kReady},
  };
  TZEPT_Form form(fp.Get(), false);
  for (const auto& r : rows) {
    form.FState = r.state;
    form.FResult = r.result;
    EXPECT_EQ(StatusText(form), r.text) << int(r.state) << " " << r.result;
  }
}

// The caller is looked up once per state and number: quiet ticks after a
// call touch no picture file, a new call looks again.
TEST_F(Status, CallerLookedUpOncePerStateAndNumber) {
  TZEPT_Form form(fp.Get(), false);
  TPhonebookItem& item = form.FPhonebook.Items.Add("Ivan");
  item.Number = "+79161234567";
  item.Name = "Ivan";
  form.FNumber = "+79161234567";
  form.FState = kStateRinging;
  ShowState(form);
  EXPECT_GT(fp.disk.existsChecks, 0);
  form.FState = kStateReady;
  ShowState(form);
  const int afterCall = fp.disk.existsChecks;
  for (int i = 0; i < 10; ++i) form.TimerTimer();
  EXPECT_EQ(fp.disk.existsChecks, afterCall);
  form.FState = kStateRinging;
  fp.host.calls.clear();
  ShowState(form);
  EXPECT_GT(fp.disk.existsChecks, afterCall);
  bool named = false;
  for (const auto& c : fp.host.calls) named |= c.arg == "SETLABEL;CUSTOMCALLER;Ivan";
  EXPECT_TRUE(named);
}

TEST_F(Status, ShowStateSetsLabelTrayAndHostCalls) {
  using V = std::vector<std::string>;
  const V callScreen = {"caller", "screen", "caller", "update"};
  struct Row {
    std::uint8_t before;  // state shown just before
    std::uint8_t state;
    std::int32_t result;
    const std::string& caption;
    std::uint32_t color;
    int image;
    V connections;
    std::uint8_t stateAfter;
  } rows[] = {
      // The link went: the call screen is looked for (and left) first.
      {0, 255, -99, kNoPort, clBlack, 0, {"screen", "update"}, 255},
      {4, 255, -96, kNoLink, clBlack, 0, {"screen", "update"}, 255},
      {255, 255, -96, kNoLink, clBlack, 0, {"update"}, 255},
      {255, 0, 0, kReady, clGreen, 1, {"update"}, 0},
      {0, 3, 0, kDialling, clRed, 3, callScreen, 3},
      {0, 4, 0, kInCall, clRed, 3, {"caller", "update"}, 4},
      {0, 5, 0, kReading, clGreen, 4, {"update"}, 5},
      {0, 6, 0, kRinging, clRed, 3, callScreen, 6},
      {6, 6, 0, kRinging, clRed, 3, callScreen, 6},
      {4, 7, 0, kEnded, clRed, 2, {"update"}, 0},
      {0, 2, 0, kUnknown, clGreen, 1, {"update"}, 2},
      {255, 9, 0, kUnknown, clBlack, 0, {"update"}, 9},
      {5, 200, 0, kUnknown, clGreen, 4, {"update"}, 200},
  };
  for (const auto& r : rows) {
    fakes::FakePlatform local;
    local.exePath = fp.exePath;
    TZEPT_Form form(local.Get(), false);
    form.FState = r.before;
    ShowState(form);
    local.host.calls.clear();
    form.FState = r.state;
    form.FResult = r.result;
    ShowState(form);
    const std::string where = std::to_string(r.before) + "->" + std::to_string(r.state);
    EXPECT_EQ(form.lblStatus.Caption, r.caption) << where;
    EXPECT_EQ(form.lblStatus.FontColor, r.color) << where;
    EXPECT_EQ(form.TrayIcon.ImageIndex, r.image) << where;
    EXPECT_EQ(Connections(local.host), r.connections) << where;
    EXPECT_EQ(form.FState, r.stateAfter) << where;
  }
}

TEST_F(Status, CallEndedLabelStaysWhileHostShowsReady) {
  TZEPT_Form form(fp.Get(), false);
  form.FState = 7;
  form.FChanged = true;
  form.TimerTimer();
  EXPECT_FALSE(form.FChanged);
  EXPECT_EQ(HostStatus(fp.host), kReady);
  for (int tick = 0; tick < 2; ++tick) {
    fp.host.calls.clear();
    form.TimerTimer();
    EXPECT_EQ(form.lblStatus.Caption, kEnded);
    EXPECT_EQ(form.TrayIcon.ImageIndex, 2);
    EXPECT_EQ(Connections(fp.host), std::vector<std::string>{"update"});
    EXPECT_EQ(HostStatus(fp.host), kReady);
  }
}

TEST_F(Status, TimerTickShowsOnlyTheLastOfSeveralStates) {
  TZEPT_Form form(fp.Get(), false);
  form.TimerTimer();  // nothing arrived: the host is refreshed, the label is not
  // No phone has answered yet: no link, never ready.
  EXPECT_EQ(form.lblStatus.Caption, kNoLink);
  EXPECT_EQ(form.TrayIcon.ImageIndex, 0);
  EXPECT_EQ(Connections(fp.host), std::vector<std::string>{"update"});
  EXPECT_EQ(HostStatus(fp.host), kNoLink);

  // Reports of a ring and then of an active call within one second.
  fp.host.calls.clear();
  form.FState = 6;
  form.FChanged = true;
  form.FState = 4;
  form.TimerTimer();
  EXPECT_FALSE(form.FChanged);
  EXPECT_EQ(form.lblStatus.Caption, kInCall);
  EXPECT_EQ(Connections(fp.host), (std::vector<std::string>{"caller", "update"}));
}

// The status window names the port's condition by the cause the device
// gives a code, and shows the code as the device gave it.
TEST_F(Status, PortConditionFollowsTheCauseNotTheNumber) {
  struct Device : fakes::FakeSerialDevice {
    using FakeSerialDevice::FakeSerialDevice;
    ErrorCause CauseOf(std::uint32_t code) override {
      return code == 13   ? ErrorCause::Denied
             : code == 6  ? ErrorCause::NotFound
             : code == 70 ? ErrorCause::Unreachable
                          : ErrorCause::Other;
    }
  } device(fp.clock);
  Platform platform = fp.Get();
  platform.serial = &device;
  TZEPT_Form form(platform, false);
  TReadThread thread(platform, true);
  form.FThread = &thread;
  form.FPortName = "COM7";
  form.FPortNote = kPortNoteOpenFailed;
  const TextTable texts = [](int id) -> std::u16string {
    switch (id) {
      case IDS_PORT_CONDITION: return u"%2";
      case IDS_PORT_MISSING: return u"missing";
      case IDS_PORT_BUSY: return u"busy %1";
      case IDS_PORT_OPEN_FAILED: return u"failed %1";
      case IDS_PHONE_OUT_OF_REACH: return u"out of reach";
      default: return u"?";
    }
  };
  const std::pair<std::uint32_t, std::u16string> rows[] = {
      {6, u"missing"}, {13, u"busy 13"}, {70, u"out of reach"},
      {2, u"failed 2"}, {5, u"failed 5"}, {121, u"failed 121"},
  };
  for (const auto& r : rows) {
    form.FPortError = r.first;
    EXPECT_EQ(DescribeStatus(form, texts).port, r.second) << r.first;
  }
  form.FThread = nullptr;
}

}  // namespace
}  // namespace zept
