#include <gtest/gtest.h>

#include <string>

#include "Fakes.h"
#include "app/StatusDetails.h"
#include "app/TrayMenu.h"
#include "monitor/ReadThread.h"
#include "app/Unit1.h"
#include "platform/posix/PosixPlatform.h"
#include "text/Cp1251.h"

namespace zept {
namespace {

const std::u16string kDashW = u" \u2014 ";

TEST(TrayTip, FollowsTheStatusLabelAndNamesThePort) {
  fakes::FakePlatform fp;
  fp.exePath = "/opt/car/ZEPT.exe";
  fp.profile.files["/opt/car/ZEPT.ini"]["Main"]["COM"] = "COM7";
  TZEPT_Form form(fp.Get(), false);
  ASSERT_EQ(form.FPortName, "COM7");
  const TextTable texts = [](int) { return std::u16string(); };
  struct Row {
    PhoneState state;
    LinkResult result;
    std::string status;
  } rows[] = {
      {kStateNoLink, kLinkNoPort, "\xCD\xE5\xF2 \xEF\xEE\xF0\xF2\xE0"},    // Нет порта
      {kStateNoLink, kLinkOpenFailed, "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8"},        // Нет связи
      {kStateReady, 0, "\xD1\xE5\xF2\xFC"},                          // Сеть
      {kStateRinging, 0, "\xC7\xE2\xEE\xED\xEE\xEA"},                // Звонок
      {kStateCallEnded, 0, "\xC7\xE2\xEE\xED\xEE\xEA \xEE\xEA\xEE\xED\xF7\xE5\xED"},
  };
  for (const auto& r : rows) {
    form.FState = r.state;
    form.FResult = r.result;
    ShowState(form);
    EXPECT_EQ(TrayTip(form, texts), u"ZEPT" + kDashW + Cp1251ToUtf16(r.status) + kDashW + u"COM7")
        << int(r.state);
  }
  form.FState = kStateReady;
  ShowState(form);
  EXPECT_EQ(TrayTip(form, texts), u"ZEPT \u2014 \u0421\u0435\u0442\u044C \u2014 COM7");
  // A port moved to by "Use this port" shows at once.
  form.UsePort("COM12");
  EXPECT_EQ(TrayTip(form, texts), u"ZEPT \u2014 \u0421\u0435\u0442\u044C \u2014 COM12");
}

// Without a link the tip also says why, as the status window does; with a
// link it names no reason, even one left from before.
TEST(TrayTip, WithoutALinkSaysWhyCutAtAWord) {
  fakes::FakePlatform fp;
  fp.exePath = "/opt/car/ZEPT.exe";
  fp.profile.files["/opt/car/ZEPT.ini"]["Main"]["COM"] = "COM1";
  TZEPT_Form form(fp.Get(), false);
  TReadThread thread(fp.Get(), true);
  form.FThread = &thread;
  std::u16string silent = u"\u0442\u0435\u043B\u0435\u0444\u043E\u043D \u043D\u0435 "
                          u"\u043E\u0442\u0432\u0435\u0447\u0430\u0435\u0442";  // телефон не отвечает
  const TextTable texts = [&](int id) -> std::u16string {
    return id == IDS_PHONE_SILENT ? silent : id == IDS_PORT_CONDITION ? u"%1: %2" : u"";
  };
  thread.FPortNote = kPortNoteNoAnswer;
  TakeFailure(form, thread.Report());
  form.FState = kStateNoLink;
  form.FResult = kLinkOpenFailed;
  ShowState(form);
  const std::u16string head =
      u"ZEPT \u2014 \u041D\u0435\u0442 \u0441\u0432\u044F\u0437\u0438 \u2014 COM1";  // Нет связи
  EXPECT_EQ(TrayTip(form, texts), head + kDashW + silent);

  // A reason too long for the tip ends at a word, with an ellipsis.
  silent.clear();
  for (int i = 0; i < 30; ++i) silent += u"word" + Cp1251ToUtf16(std::to_string(i)) + u" ";
  const std::u16string cut = TrayTip(form, texts);
  EXPECT_LE(cut.size(), kTrayTipLimit);
  EXPECT_GT(cut.size(), kTrayTipLimit - 10) << "cut more than a word";
  ASSERT_EQ(cut.back(), u'\u2026');
  const std::u16string kept = cut.substr(0, cut.size() - 1);
  EXPECT_EQ((head + kDashW + silent).compare(0, kept.size(), kept), 0);
  EXPECT_EQ((head + kDashW + silent)[kept.size()], u' ') << "cut inside a word";

  form.FState = kStateReady;
  ShowState(form);
  EXPECT_EQ(TrayTip(form, texts).find(u"word"), std::u16string::npos);
  form.FThread = nullptr;
}

TEST(TrayMenu, ShowOpenAndExitLastAfterASeparator) {
  const auto items = TrayMenuItems();
  ASSERT_GE(items.size(), 4u);
  EXPECT_EQ(items.front().command, kTrayShowStatus);
  EXPECT_EQ(items.front().text, IDS_TRAY_SHOW_STATUS);
  EXPECT_EQ(items[1].command, kTrayOpenFolder);
  EXPECT_EQ(items[1].text, IDS_TRAY_OPEN_FOLDER);
  EXPECT_EQ(items[2].command, kTrayFindPhone);
  EXPECT_EQ(items[2].text, IDS_TRAY_FIND_PHONE);
  EXPECT_EQ(items[items.size() - 2].command, kTraySeparator);
  EXPECT_EQ(items.back().command, kTrayExit);
  EXPECT_EQ(items.back().text, IDS_TRAY_EXIT);
}

TEST(FormatText, FillsNumberedPlacesInAnyOrder) {
  const struct {
    std::u16string pattern, out;
  } rows[] = {
      {u"%1: %2", u"COM7: busy"},
      {u"%2 \u2014 %1", u"busy \u2014 COM7"},
      {u"Battery %1%, signal %2", u"Battery COM7%, signal busy"},
      {u"100%% %3%9", u"100% "},  // places without a value are empty
      {u"%", u"%"},
      {u"%x", u"%x"},
  };
  for (const auto& r : rows) EXPECT_EQ(FormatText(r.pattern, {u"COM7", u"busy"}), r.out);
}

// The window's small print: a missing port, a busy one and a silent phone
// read differently; with a link, battery and signal, and the caller in a call.
TEST(StatusDetails, PortConditionThenLevelsOrCaller) {
  fakes::FakePlatform fp;
  fp.exePath = "/opt/car/ZEPT.exe";
  fp.profile.files["/opt/car/ZEPT.ini"]["Main"]["COM"] = "COM7";
  TZEPT_Form form(fp.Get(), false);
  TReadThread thread(fp.Get(), true);
  form.FThread = &thread;
  form.FBattery = 80;
  form.FSignal = 17;
  struct Row {
    int note;
    std::uint32_t error;
    PhoneState state;
    std::string number;
    std::u16string port, caller;
  } rows[] = {
      {kPortNoteNone, 0, kStateNoLink, "", u"COM7", u""},
      {kPortNoteOpenFailed, 2, kStateNoLink, "", u"COM7 / missing", u""},
      {kPortNoteOpenFailed, 5, kStateNoLink, "", u"COM7 / busy 5", u""},
      {kPortNoteOpenFailed, 31, kStateNoLink, "", u"COM7 / failed 31", u""},
      // Bluetooth: the port is there, the phone is not.
      {kPortNoteOpenFailed, 121, kStateNoLink, "", u"COM7 / out of reach", u""},
      {kPortNoteOpenFailed, 1168, kStateNoLink, "", u"COM7 / out of reach", u""},
      {kPortNoteOpenFailed, 0, kStateNoLink, "", u"COM7 / refused", u""},
      {kPortNoteNoAnswer, 0, kStateNoLink, "", u"COM7 / silent", u""},
      {kPortNoteAnswered, 0, kStateReady, "", u"COM7", u""},
      {kPortNoteAnswered, 0, kStateRinging, "+79990000001", u"COM7", u"\u0418\u0432\u0430\u043D"},
      {kPortNoteAnswered, 0, kStateConnected, "+79995555555", u"COM7", u"+79995555555"},
      {kPortNoteAnswered, 0, kStateReady, "+79995555555", u"COM7", u""},  // no call, no caller
  };
  // The test's own words, so the rows show which text was chosen.
  const TextTable texts = [](int id) -> std::u16string {
    switch (id) {
      case IDS_PORT_CONDITION: return u"%1 / %2";
      case IDS_PORT_MISSING: return u"missing";
      case IDS_PORT_BUSY: return u"busy %1";
      case IDS_PORT_OPEN_FAILED: return u"failed %1";
      case IDS_PORT_SETTINGS_REFUSED: return u"refused";
      case IDS_PHONE_SILENT: return u"silent";
      case IDS_PHONE_OUT_OF_REACH: return u"out of reach";
      case IDS_LEVELS: return u"%1%/%2";
      default: return u"?";
    }
  };
  form.FPhonebook.Items.Add("\xC8\xE2\xE0\xED") = {"+79990000001", "\xC8\xE2\xE0\xED"};
  for (const auto& r : rows) {
    // The condition reaches the window with the failure report.
    thread.FPortNote = static_cast<PortNote>(r.note);
    thread.FPortError = r.error;
    TakeFailure(form, thread.Report());
    form.FState = r.state;
    form.FNumber = r.number;
    const StatusDetails d = DescribeStatus(form, texts);
    EXPECT_EQ(d.port, r.port) << r.note << " " << r.error;
    EXPECT_EQ(d.caller, r.caller) << int(r.state);
    EXPECT_EQ(d.levels, r.state == kStateNoLink ? u"" : u"80%/17") << int(r.state);
  }
  // Before the phone's first battery and signal reply: no figures at all.
  form.FState = kStateReady;
  form.FBattery = 0;
  form.FSignal = 0;
  EXPECT_EQ(DescribeStatus(form, texts).levels, u"");
  form.FSignal = 5;
  EXPECT_EQ(DescribeStatus(form, texts).levels, u"0%/5");
  form.FThread = nullptr;
}

TEST(Cp1251, EveryByteAsTheSystemConvertsIt) {
  posix::Cp1251Codec iconv;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::u16string wide = Cp1251ToUtf16(byte);
    ASSERT_EQ(wide.size(), 1u);
    if (b == 0x98) {
      EXPECT_EQ(wide[0], u'\u0098');  // unassigned; Windows keeps the code
    } else {
      EXPECT_EQ(wide, iconv.ToUtf16(byte)) << "byte " << b;
    }
    EXPECT_EQ(Utf16ToCp1251(wide), byte) << "byte " << b;
  }
  EXPECT_EQ(Utf16ToCp1251(u"\u00E9\u4E2D\u0416"), "??\xC6");
}

}  // namespace
}  // namespace zept
