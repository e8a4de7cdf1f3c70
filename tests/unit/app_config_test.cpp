#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fakes.h"
#include "app/Unit1.h"
#include "text/Numbers.h"

namespace zept {
namespace {

constexpr const char* kExe = "/opt/car/ZEPT.exe";
constexpr const char* kIni = "/opt/car/ZEPT.ini";

// The configuration's integers (demo, debuglog) are read this way.
TEST(StrToIntDef, ReadsIntegersLikeTheIniReader) {
  struct Row {
    const char* text;
    std::int32_t want;
  } rows[] = {
      {"0", 0},          {"1", 1},          {"2", 2},           {"0x1", 1},
      {"0X1f", 31},      {"$1F", 31},       {"-3", -3},         {"+4", 4},
      {"  7", 7},        {"2147483647", 2147483647},            {"-2147483648", INT32_MIN},
      {"0xFFFFFFFF", -1}, {"yes", 99},      {"", 99},           {"0x", 99},
      {"$", 99},         {"1a", 99},        {"1 ", 99},         {"-", 99},
      {"2147483648", 99}, {"0x100000000", 99}, {"1.0", 99},
  };
  for (const auto& r : rows) EXPECT_EQ(StrToIntDef(r.text, 99), r.want) << '"' << r.text << '"';
}

TEST(ConfigFileName, CutsExactlyFourCharacters) {
  EXPECT_EQ(ConfigFileNameFor("C:\\Car\\ZEPT.exe"), "C:\\Car\\ZEPT.ini");
  EXPECT_EQ(ConfigFileNameFor("C:\\Car\\phone.EXE"), "C:\\Car\\phone.ini");
  EXPECT_EQ(ConfigFileNameFor("C:\\Car\\ZEPT.e"), "C:\\Car\\ZE.ini");
  EXPECT_EQ(ConfigFileNameFor("C:\\Car\\ZEPT"), "C:\\Car\\.ini");
}

class FormConfig : public ::testing::Test {
 protected:
  FormConfig() { fp.exePath = kExe; }
  std::map<std::string, std::string>& Main() { return fp.profile.files[kIni]["Main"]; }
  fakes::FakePlatform fp;
};

TEST_F(FormConfig, FirstStartUsesDefaultsAndWritesFiveKeysAtShutdown) {
  {
    TZEPT_Form form(fp.Get(), false);
    EXPECT_EQ(form.FPortName, "COM1");
    EXPECT_EQ(form.FAnswerCmd, "ATA");
    EXPECT_EQ(form.FHangupCmd, "ATH");
    EXPECT_EQ(form.FDialCmd, "ATD");
    EXPECT_EQ(form.FPicsPath, std::string("/opt/car") + kPathDelim + "phonepics" + kPathDelim);
    EXPECT_FALSE(form.FDemo);
    EXPECT_FALSE(form.FDebugLog);
    EXPECT_EQ(form.Caption, "ZEPT");
    EXPECT_TRUE(form.Timer.Enabled);
    EXPECT_EQ(form.Timer.Interval, 1000u);
    // No link until a phone has answered.
    EXPECT_EQ(form.lblStatus.Caption, "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8");
    EXPECT_EQ(form.lblStatus.FontColor, clBlack);
    EXPECT_EQ(form.TrayIcon.ImageIndex, 0);
    EXPECT_TRUE(form.TrayIcon.Visible);
    EXPECT_FALSE(form.Visible);
    EXPECT_EQ(form.FState, 255);
    EXPECT_EQ(form.FCommand, 0);
    EXPECT_TRUE(fp.profile.writes.empty()) << "nothing is written at start";
  }
  const std::vector<std::string> want = {
      std::string(kIni) + "|Main|COM=COM1",    std::string(kIni) + "|Main|demo=0",
      std::string(kIni) + "|Main|Answer=ATA",  std::string(kIni) + "|Main|Hangup=ATH",
      std::string(kIni) + "|Main|Dial=ATD",
  };
  EXPECT_EQ(fp.profile.writes, want);
}

TEST_F(FormConfig, ReadsEveryKeyAndKeepsTheUnwrittenOnes) {
  Main() = {{"COM", "COM12"},     {"pics_path", "D:\\pics\\"}, {"Answer", "AT+CHUP=0"},
            {"Hangup", "AT+CHUP"}, {"Dial", "ATDT"},          {"demo", "0x1"},
            {"debuglog", "$2"}};
  {
    TZEPT_Form form(fp.Get(), false);
    EXPECT_EQ(form.FPortName, "COM12");
    EXPECT_EQ(form.FPicsPath, "D:\\pics\\");
    EXPECT_EQ(form.FAnswerCmd, "AT+CHUP=0");
    EXPECT_EQ(form.FHangupCmd, "AT+CHUP");
    EXPECT_EQ(form.FDialCmd, "ATDT");
    EXPECT_TRUE(form.FDemo);
    EXPECT_TRUE(form.FDebugLog);
  }
  EXPECT_EQ(fp.profile.writes.size(), 5u);
  EXPECT_EQ(Main()["demo"], "1");
  EXPECT_EQ(Main()["pics_path"], "D:\\pics\\");
  EXPECT_EQ(Main()["debuglog"], "$2");
}

TEST_F(FormConfig, PicturesFolderGetsItsSeparatorAndIsWrittenBackUnchanged) {
  const std::string sep(1, kPathDelim);
  const struct {
    const char* value;
    std::string want;
  } rows[] = {
      {"C:\\car\\phonepics", std::string("C:\\car\\phonepics") + sep},
      {"C:\\car\\phonepics\\", "C:\\car\\phonepics\\"},
      {"/media/car/pics/", "/media/car/pics/"},
      {"pics", "pics" + sep},
      {"", ""},
  };
  for (const auto& r : rows) {
    Main() = {{"pics_path", r.value}};
    { TZEPT_Form form(fp.Get(), false);
      EXPECT_EQ(form.FPicsPath, r.want) << r.value; }
    EXPECT_EQ(Main()["pics_path"], r.value);
  }
}

TEST_F(FormConfig, BooleansThatAreNoIntegerGiveFalse) {
  struct Row {
    const char* value;
    bool want;
  } rows[] = {{"yes", false}, {"true", false}, {"2", true}, {"0x1", true}, {"0", false},
              {"-1", true}};
  for (const auto& r : rows) {
    Main()["demo"] = r.value;
    Main()["debuglog"] = r.value;
    TZEPT_Form form(fp.Get(), false);
    EXPECT_EQ(form.FDemo, r.want) << r.value;
    EXPECT_EQ(form.FDebugLog, r.want) << r.value;
  }
}

TEST_F(FormConfig, UnwritableFileStillEndsWithTheNoLinkUpdate) {
  fp.profile.readOnly = true;
  {
    TZEPT_Form form(fp.Get(), false);
    form.FState = 4;
    form.Shutdown();
    EXPECT_TRUE(form.IsShutDown());
    EXPECT_EQ(form.FState, 255);
    EXPECT_FALSE(form.Timer.Enabled);
  }
  EXPECT_TRUE(fp.profile.files.empty());
  const auto texts = fp.host.Texts();
  // The call screen is looked for first, then the update.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "GetInfo:DVSCREEN");
  EXPECT_EQ(texts[1], "Execute:SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@");
  EXPECT_EQ(fp.host.created, 2) << "shutdown runs once, also when the destructor follows";
}

}  // namespace
}  // namespace zept
