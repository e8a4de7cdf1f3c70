#include <gtest/gtest.h>

#include <string>

#include "Fakes.h"
#include "app/TrayMenu.h"
#include "app/Unit1.h"
#include "platform/posix/PosixPlatform.h"
#include "text/Cp1251.h"

namespace zept {
namespace {

const std::string kDash = " \x97 ";  // em dash

TEST(TrayTip, FollowsTheStatusLabelAndNamesThePort) {
  fakes::FakePlatform fp;
  fp.exePath = "/opt/car/ZEPT.exe";
  fp.profile.files["/opt/car/ZEPT.ini"]["Main"]["COM"] = "COM7";
  TZEPT_Form form(fp.Get(), false);
  ASSERT_EQ(form.FPortName, "COM7");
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
    EXPECT_EQ(TrayTip(form), "ZEPT" + kDash + r.status + kDash + "COM7") << int(r.state);
  }
  // What the tray shows, in UTF-16 whatever the ANSI code page.
  form.FState = kStateReady;
  ShowState(form);
  EXPECT_EQ(Cp1251ToUtf16(TrayTip(form)), u"ZEPT \u2014 \u0421\u0435\u0442\u044C \u2014 COM7");
  // A port moved to by "Use this port" shows at once.
  form.UsePort("COM12");
  EXPECT_EQ(TrayTip(form), "ZEPT" + kDash + "\xD1\xE5\xF2\xFC" + kDash + "COM12");
}

TEST(TrayMenu, ShowOpenAndExitLastAfterASeparator) {
  const auto items = TrayMenuItems();
  ASSERT_GE(items.size(), 4u);
  EXPECT_EQ(items.front().command, kTrayShowStatus);
  EXPECT_STREQ(items.front().text, "Show status");
  EXPECT_EQ(items[1].command, kTrayOpenFolder);
  EXPECT_STREQ(items[1].text, "Open folder");
  EXPECT_EQ(items[2].command, kTrayFindPhone);
  EXPECT_EQ(Cp1251ToUtf16(items[2].text), u"Find phone\u2026");
  EXPECT_EQ(items[items.size() - 2].command, kTraySeparator);
  EXPECT_EQ(items.back().command, kTrayExit);
  EXPECT_STREQ(items.back().text, "Exit");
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
