#include <gtest/gtest.h>

#include <cstdio>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Charset.h"
#include "Fakes.h"
#include "PhoneModel.h"
#include "Scenario.h"
#include "link/Hardware.h"

namespace zept::phonesim {
namespace {

using namespace std::string_literals;

// Everything the model sends up to `until` ms, reading from `from`.
std::string Drain(PhoneModel& m, std::uint64_t from, std::uint64_t until) {
  std::string out;
  unsigned char b = 0;
  std::uint64_t at = 0, now = from;
  while (m.NextByte(now, until, b, at)) {
    out += static_cast<char>(b);
    now = at;
  }
  return out;
}

// One command line at `t`, and the answer that follows within 100 ms.
std::string Say(PhoneModel& m, const std::string& command, std::uint64_t t = 0) {
  m.FromHost(command + "\r\n", t);
  return Drain(m, t, t + 100);
}

struct DialogueCase {
  const char* name;
  std::vector<std::string> before;  // command lines sent first, answers dropped
  std::string command;
  std::string reply;
  std::function<void(PhoneModel&)> setup = nullptr;
  std::function<void(const PhoneModel&)> after = nullptr;
};

TEST(PhoneModelDialogue, AnswersByteExact) {
  const std::vector<DialogueCase> cases = {
      {"echo before ATE0", {}, "ATZ", "ATZ\r\r\nOK\r\n"},
      {"ATE0 echoed once, then silent", {"ATE0"}, "AT", "\r\nOK\r\n"},
      {"init line, each part applied", {"ATE0;+CRC=1;+CLIP=1"}, "AT+CRC?;+CLIP?",
       "\r\n+CRC: 1\r\n\r\n+CLIP: 1,1\r\n\r\nOK\r\n"},
      {"ATZ restores the stored profile", {"ATE0;+CRC=1", "ATZ"}, "AT+CRC?",
       "AT+CRC?\r\r\n+CRC: 0\r\n\r\nOK\r\n",
       nullptr, [](const PhoneModel& m) { EXPECT_TRUE(m.Settings().echo); }},
      {"AT&W stores what ATZ restores", {"ATE0;+CLIP=1;&W", "ATE1", "ATZ"}, "AT+CLIP?",
       "\r\n+CLIP: 1,1\r\n\r\nOK\r\n"},
      {"long status query in order", {"ATE0"}, "AT+CPAS;+CLCC;+CBC;+CSQ",
       "\r\n+CPAS: 0\r\n\r\n+CBC: 0,80\r\n\r\n+CSQ: 17,99\r\n\r\nOK\r\n"},
      {"charging battery", {"ATE0"}, "AT+CBC", "\r\n+CBC: 1,35\r\n\r\nOK\r\n",
       [](PhoneModel& m) { m.battery = 35; m.charging = true; }},
      {"unknown command", {"ATE0"}, "AT+FOO", "\r\nERROR\r\n"},
      {"error stops the rest of the line", {"ATE0"}, "AT+CSQ;+FOO;+CBC",
       "\r\n+CSQ: 17,99\r\n\r\nERROR\r\n"},
      {"syntax error", {"ATE0"}, "AT+CSQ!x", "\r\nERROR\r\n"},
      {"not a command line: ignored", {"ATE0"}, "hello", ""},
      {"lower-case prefix and letters", {"ATE0"}, "at+cscs=\"ucs2\"", "\r\nOK\r\n", nullptr,
       [](const PhoneModel& m) { EXPECT_EQ(m.Charset(), "UCS2"); }},
      {"unsupported character set", {"ATE0"}, "AT+CSCS=\"KOI8\"", "\r\nERROR\r\n", nullptr,
       [](const PhoneModel& m) { EXPECT_EQ(m.Charset(), "GSM"); }},
      {"character set read and test", {"ATE0", "AT+CSCS=\"IRA\""}, "AT+CSCS?;+CSCS=?",
       "\r\n+CSCS: \"IRA\"\r\n\r\n+CSCS: (\"GSM\",\"IRA\",\"UCS2\")\r\n\r\nOK\r\n"},
      {"+CME ERROR with +CMEE=1", {"ATE0;+CMEE=1"}, "AT+CPBR=0", "\r\n+CME ERROR: 21\r\n"},
      {"verbose +CME ERROR with +CMEE=2", {"ATE0;+CMEE=2"}, "AT+CPBR=300",
       "\r\n+CME ERROR: invalid index\r\n"},
      {"plain ERROR with +CMEE=0", {"ATE0"}, "AT+CPBR=0", "\r\nERROR\r\n"},
      {"numeric result codes", {"ATE0", "ATV0"}, "AT+CSQ", "+CSQ: 17,99\r\n0\r"},
      {"quiet mode", {"ATE0", "ATQ1"}, "AT+CSQ", "\r\n+CSQ: 17,99\r\n"},
      {"S-register", {"ATE0", "ATS7=60"}, "ATS7?", "\r\n060\r\n\r\nOK\r\n"},
      {"storage status", {"ATE0", "AT+CPBS=\"MC\""}, "AT+CPBS?", "\r\n+CPBS: \"MC\",0,30\r\n\r\nOK\r\n"},
      {"unknown storage", {"ATE0"}, "AT+CPBS=\"XX\"", "\r\nERROR\r\n", nullptr,
       [](const PhoneModel& m) { EXPECT_EQ(m.SelectedStorage(), "ME"); }},
      {"probe: range of the storage", {"ATE0"}, "AT+CPBS=\"ME\";+CPBR=?",
       "\r\n+CPBR: (1-250),40,14\r\n\r\nOK\r\n"},
      {"probe refused with ERROR", {"ATE0"}, "AT+CPBS=\"ME\";+CPBR=?", "\r\nERROR\r\n",
       [](PhoneModel& m) { m.refuseProbe = Refusal::Error(); }},
      {"probe refused with +CME ERROR even at +CMEE=0", {"ATE0"}, "AT+CPBS=\"ME\";+CPBR=?",
       "\r\n+CME ERROR: 3\r\n", [](PhoneModel& m) { m.refuseProbe = Refusal::Cme(3); }},
      {"empty chunk answered OK", {"ATE0", "AT+CPBS=\"MC\""}, "AT+CPBR=1,10", "\r\nOK\r\n"},
      {"empty chunk refused", {"ATE0", "AT+CPBS=\"MC\""}, "AT+CPBR=1,10", "\r\n+CME ERROR: 22\r\n",
       [](PhoneModel& m) { m.refuseEmptyChunk = Refusal::Cme(22); }},
      {"empty chunk refused verbosely even at +CMEE=0", {"ATE0", "AT+CPBS=\"MC\""}, "AT+CPBR=1,10",
       "\r\n+CME ERROR: not found\r\n",
       [](PhoneModel& m) { m.refuseEmptyChunk = Refusal::CmeText("not found"); }},
      {"storage status without counts", {"ATE0", "AT+CPBS=\"MC\""}, "AT+CPBS?",
       "\r\n+CPBS: \"MC\"\r\n\r\nOK\r\n",
       [](PhoneModel& m) { m.storageCounts = StorageCounts::kMissing; }},
      {"storage status with counts that are no numbers", {"ATE0"}, "AT+CPBS?",
       "\r\n+CPBS: \"ME\",used,total\r\n\r\nOK\r\n",
       [](PhoneModel& m) { m.storageCounts = StorageCounts::kGarbled; }},
      {"chunk past the end is cut short", {"ATE0"}, "AT+CPBR=241,250",
       "\r\n+CPBR: 241,\"5\",129,\"E\"\r\n\r\nOK\r\n",
       [](PhoneModel& m) { m.Book("ME").total = 241; m.AddEntry("ME", "5", "E", "", 241); }},
      {"chunk past the end refused", {"ATE0"}, "AT+CPBR=241,250", "\r\nERROR\r\n",
       [](PhoneModel& m) { m.Book("ME").total = 245; m.refuseOutOfRange = Refusal::Error(); }},
      {"UCS2 names, extra field kept", {"ATE0", "AT+CSCS=\"UCS2\"", "AT+CPBS=\"MC\""}, "AT+CPBR=1,10",
       "\r\n+CPBR: 1,\"+79990000001\",145,\"041804320430043D\",x\r\n"
       "+CPBR: 2,\"89990000002\",129,\"004F00660066006900630065\"\r\n\r\nOK\r\n",
       [](PhoneModel& m) {
         m.AddEntry("MC", "+79990000001", "Иван", "x");
         m.AddEntry("MC", "89990000002", "Office");
       }},
      {"numbers in the character set: UCS2 hex", {"ATE0", "AT+CSCS=\"UCS2\""}, "AT+CPBR=1,10",
       "\r\n+CPBR: 1,\"002B0037\",145,\"0041\"\r\n+CPBR: 2,\"\",129,\"0042\"\r\n\r\nOK\r\n",
       [](PhoneModel& m) {
         m.numbersInCharset = true;
         m.AddEntry("ME", "+7", "A");
         m.AddEntry("ME", "", "B");
       }},
      {"every chunk refused, whatever it holds", {"ATE0"}, "AT+CPBR=1,10", "\r\n+CME ERROR: 14\r\n",
       [](PhoneModel& m) { m.AddEntry("ME", "1", "A"); m.refuseChunk = Refusal::Cme(14); }},
      {"one storage refused, singles too", {"ATE0", "AT+CPBS=\"LD\""}, "AT+CPBR=1",
       "\r\n+CME ERROR: 3\r\n",
       [](PhoneModel& m) { m.AddEntry("LD", "1", "A"); m.Book("LD").refuse = Refusal::Cme(3); }},
      {"a storage refused twice, then read", {"ATE0", "AT+CPBR=1,10", "AT+CPBR=1,10"},
       "AT+CPBR=1,10", "\r\n+CPBR: 1,\"1\",129,\"A\"\r\n\r\nOK\r\n",
       [](PhoneModel& m) {
         m.AddEntry("ME", "1", "A");
         m.Book("ME").refuse = Refusal::Cme(14);
         m.Book("ME").refuseTimes = 2;
       }},
      {"counted but never given", {"ATE0"}, "AT+CPBS?;+CPBR=1,10",
       "\r\n+CPBS: \"ME\",1,250\r\n\r\nOK\r\n",
       [](PhoneModel& m) { m.AddEntry("ME", "1", "A"); m.Book("ME").hidden = true; }},
      {"one at a time: a range refused", {"ATE0"}, "AT+CPBR=1,10", "\r\n+CME ERROR: 4\r\n",
       [](PhoneModel& m) { m.AddEntry("ME", "1", "A"); m.refuseMulti = Refusal::Cme(4); }},
      {"one at a time: an index read", {"ATE0"}, "AT+CPBR=1",
       "\r\n+CPBR: 1,\"1\",129,\"A\"\r\n\r\nOK\r\n",
       [](PhoneModel& m) { m.AddEntry("ME", "1", "A"); m.refuseMulti = Refusal::Error(); }},
      {"only ranges reaching index 15 refused", {"ATE0"}, "AT+CPBR=1,10",
       "\r\n+CPBR: 1,\"1\",129,\"A\"\r\n\r\nOK\r\n",
       [](PhoneModel& m) {
         m.AddEntry("ME", "1", "A");
         m.refuseMulti = Refusal::Error();
         m.refuseMultiAt = {15};
       }},
      {"storage of one place", {"ATE0"}, "AT+CPBR=?;+CPBR=1,10",
       "\r\n+CPBR: (1-1),40,14\r\n\r\n+CPBR: 1,\"1\",129,\"A\"\r\n\r\nOK\r\n",
       [](PhoneModel& m) { m.Book("ME").total = 1; m.AddEntry("ME", "1", "A"); }},
      {"GSM names: unknown letters become ?", {"ATE0"}, "AT+CPBR=1",
       "\r\n+CPBR: 1,\"1\",129,\"????\x00x\"\r\n\r\nOK\r\n"s,
       [](PhoneModel& m) { m.AddEntry("ME", "1", "Иван@x"); }},
      {"IRA names", {"ATE0", "AT+CSCS=\"IRA\""}, "AT+CPBR=1", "\r\n+CPBR: 1,\"1\",129,\"??@x\"\r\n\r\nOK\r\n",
       [](PhoneModel& m) { m.AddEntry("ME", "1", "Ив@x"); }},
      {"refused character set", {"ATE0"}, "AT+CSCS=\"UCS2\"", "\r\nERROR\r\n",
       [](PhoneModel& m) { m.refuseCharset = Refusal::Error(); },
       [](const PhoneModel& m) { EXPECT_EQ(m.Charset(), "GSM"); }},
      {"override of one part", {"ATE0"}, "AT+CPAS;+CSQ", "\r\n+CSQ: 99,99\r\n\r\nOK\r\n",
       [](PhoneModel& m) { m.overrides["+CSQ"] = "\r\n+CSQ: 99,99\r\n\r\nOK\r\n"; }},
      {"override with silence", {"ATE0"}, "ATZ", "", [](PhoneModel& m) { m.overrides["Z"] = ""; }},
      {"ATA with no call", {"ATE0"}, "ATA", "\r\nNO CARRIER\r\n"},
      {"data call refused", {"ATE0"}, "ATD123", "\r\nNO CARRIER\r\n"},
      {"dial without number", {"ATE0"}, "ATD;", "\r\nERROR\r\n"},
  };
  for (const DialogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    PhoneModel m;
    if (c.setup) c.setup(m);
    std::uint64_t t = 0;
    for (const std::string& b : c.before) Say(m, b, t += 1000);
    EXPECT_EQ(Say(m, c.command, t += 1000), c.reply);
    if (c.after) c.after(m);
  }
}

TEST(PhoneModelCalls, IncomingCallRingsAnswersAndEnds) {
  PhoneModel m;
  LoadDemo(m);
  Say(m, "ATE0;+CRC=1;+CLIP=1", 0);
  m.At(1000, [&] { m.IncomingCall("+79161234567", RingType::kUnknown); });
  const std::string ring = "\r\n+CRING: UNKNOWN\r\n\r\n+CLIP: \"+79161234567\",145\r\n";
  EXPECT_EQ(Drain(m, 100, 3999), ring);   // first ring at once...
  EXPECT_EQ(Drain(m, 3999, 4000), ring);  // ...the next 3 s later
  EXPECT_EQ(Say(m, "AT+CPAS;+CLCC", 4500),
            "\r\n+CPAS: 3\r\n\r\n+CLCC: 1,1,4,0,0,\"+79161234567\",145\r\n\r\nOK\r\n");
  EXPECT_EQ(Say(m, "ATA", 5000), "\r\nOK\r\n");
  EXPECT_EQ(Drain(m, 5100, 9000), "");  // answered: no more rings
  EXPECT_EQ(Say(m, "AT+CPAS;+CLCC", 9000),
            "\r\n+CPAS: 4\r\n\r\n+CLCC: 1,1,0,0,0,\"+79161234567\",145\r\n\r\nOK\r\n");
  m.At(10000, [&] { m.RemoteHangup(); });
  EXPECT_EQ(Drain(m, 9500, 11000), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(Say(m, "AT+CPAS;+CLCC", 11000), "\r\n+CPAS: 0\r\n\r\nOK\r\n");
  // The phone files the answered call in its received list, with its name.
  const auto& rc = m.Book("RC").entries;
  ASSERT_EQ(rc.count(1), 1u);
  EXPECT_EQ(rc.at(1).number, "+79161234567");
  EXPECT_EQ(rc.at(1).name, "Мама");
  EXPECT_EQ(rc.at(2).number, "+79990000001");  // the older entry moved down
}

TEST(PhoneModelCalls, VoiceRingWithoutExtendedReportAndWithheldCaller) {
  PhoneModel m;
  Say(m, "ATE0;+CLIP=1", 0);
  m.IncomingCall("", RingType::kVoice);
  EXPECT_EQ(Drain(m, 0, 100), "\r\nRING\r\n\r\n+CLIP: \"\",128,,,,1\r\n");
  EXPECT_EQ(Say(m, "AT+CRC=1;+CLCC", 200), "\r\n+CLCC: 1,1,4,0,0\r\n\r\nOK\r\n");
  EXPECT_EQ(Drain(m, 300, 3100), "\r\n+CRING: VOICE\r\n\r\n+CLIP: \"\",128,,,,1\r\n");
  m.RemoteHangup();  // the caller gives up: a missed call, withheld, not filed
  EXPECT_EQ(Drain(m, 3100, 3200), "\r\nNO CARRIER\r\n");
  EXPECT_TRUE(m.Book("MC").entries.empty());
  EXPECT_TRUE(m.Calls().empty());
}

TEST(PhoneModelCalls, OutgoingCallProgressesOnItsDelays) {
  PhoneModel m;
  m.dialDelayMs = 500;
  m.alertDelayMs = 2000;
  Say(m, "ATE0", 0);
  EXPECT_EQ(Say(m, "ATD81234567890;", 1000), "\r\nOK\r\n");
  const std::string prefix = "\r\n+CLCC: 1,0,";
  const std::string suffix = ",0,0,\"81234567890\",129\r\n\r\nOK\r\n";
  EXPECT_EQ(Say(m, "AT+CLCC", 1400), prefix + "2" + suffix);
  EXPECT_EQ(Say(m, "AT+CLCC", 1600), prefix + "3" + suffix);
  EXPECT_EQ(Say(m, "AT+CPAS", 3400), "\r\n+CPAS: 4\r\n\r\nOK\r\n");
  EXPECT_EQ(Say(m, "AT+CLCC", 3600), prefix + "0" + suffix);
  EXPECT_EQ(Say(m, "ATH", 4000), "\r\nOK\r\n");  // a local hang-up gives no NO CARRIER
  EXPECT_EQ(Say(m, "AT+CLCC", 4100), "\r\nOK\r\n");
  EXPECT_EQ(m.Book("LD").entries.at(1).number, "81234567890");
}

TEST(PhoneModelCalls, OutgoingCallOutcomes) {
  struct Row {
    OutgoingOutcome outcome;
    std::uint64_t until;
    std::string report;
    int statAfter;  // -1: no call left
  };
  const std::vector<Row> rows = {
      {OutgoingOutcome::kBusy, 2000, "\r\nBUSY\r\n", -1},
      {OutgoingOutcome::kNoAnswer, 5000, "\r\nNO ANSWER\r\n", -1},
      {OutgoingOutcome::kManual, 9000, "", Call::kAlerting},
  };
  for (const Row& r : rows) {
    PhoneModel m;
    m.outgoing = r.outcome;
    Say(m, "ATE0", 0);
    Say(m, "ATD112;", 100);
    EXPECT_EQ(Drain(m, 200, r.until), r.report);
    if (r.statAfter < 0) {
      EXPECT_TRUE(m.Calls().empty());
    } else {
      ASSERT_EQ(m.Calls().size(), 1u);
      EXPECT_EQ(m.Calls()[0].stat, r.statAfter);
      m.RemoteAnswer();
      EXPECT_EQ(m.Calls()[0].stat, Call::kActive);
    }
  }
}

TEST(PhoneModelCalls, WaitingCallRingsWhenTheActiveOneEnds) {
  PhoneModel m;
  Say(m, "ATE0;+CRC=1;+CCWA=1", 0);
  m.IncomingCall("111");
  Drain(m, 0, 100);
  Say(m, "ATA", 200);
  m.IncomingCall("+7222");
  EXPECT_EQ(Drain(m, 300, 400), "\r\n+CCWA: \"+7222\",145,1\r\n");
  EXPECT_EQ(Say(m, "AT+CLCC", 500),
            "\r\n+CLCC: 1,1,0,0,0,\"111\",129\r\n+CLCC: 2,1,5,0,0,\"+7222\",145\r\n\r\nOK\r\n");
  m.RemoteHangup(1);
  EXPECT_EQ(Drain(m, 600, 700), "\r\nNO CARRIER\r\n\r\n+CRING: VOICE\r\n");
  EXPECT_EQ(Say(m, "AT+CLCC", 800), "\r\n+CLCC: 2,1,4,0,0,\"+7222\",145\r\n\r\nOK\r\n");
}

// A phone that reads 27.007's <number> as text in the selected set: under
// UCS2 the numbers of rings, waiting calls and the call list are hex, the
// type still that of the number; in its own set they read as they are.
TEST(PhoneModelCalls, ReportNumbersInTheCharacterSet) {
  PhoneModel m;
  m.reportNumbersInCharset = true;
  Say(m, "ATE0;+CRC=1;+CLIP=1;+CCWA=1", 0);
  m.IncomingCall("+7222", RingType::kVoice);
  EXPECT_EQ(Drain(m, 0, 100), "\r\n+CRING: VOICE\r\n\r\n+CLIP: \"+7222\",145\r\n");
  Say(m, "AT+CSCS=\"UCS2\"", 200);
  EXPECT_EQ(Say(m, "AT+CLCC", 300),
            "\r\n+CLCC: 1,1,4,0,0,\"002B0037003200320032\",145\r\n\r\nOK\r\n");
  Say(m, "ATA", 400);
  m.IncomingCall("111");
  EXPECT_EQ(Drain(m, 500, 600), "\r\n+CCWA: \"003100310031\",129,1\r\n");
}

// Two calls through +CHLD: take the waiting one, swap, end one by its id,
// and tones only into an active call.
TEST(PhoneModelCalls, HoldSwapReleaseAndTones) {
  PhoneModel m;
  Say(m, "ATE0", 0);
  EXPECT_EQ(Say(m, "AT+CHLD=?", 50), "\r\n+CHLD: (0,1,1x,2,2x)\r\n\r\nOK\r\n");
  EXPECT_EQ(Say(m, "AT+VTS=1", 60), "\r\nERROR\r\n");  // no call
  m.IncomingCall("111");
  Say(m, "ATA", 100);
  m.IncomingCall("222");
  const std::string clcc = "\r\n+CLCC: 1,1,%d,0,0,\"111\",129\r\n+CLCC: 2,1,%d,0,0,\"222\",129\r\n\r\nOK\r\n";
  auto list = [&](int a, int b) {
    char buf[160];
    std::snprintf(buf, sizeof buf, clcc.c_str(), a, b);
    return std::string(buf);
  };
  Drain(m, 100, 300);
  EXPECT_EQ(Say(m, "AT+CLCC", 300), list(0, 5));
  EXPECT_EQ(Say(m, "AT+CHLD=2", 400), "\r\nOK\r\n");
  EXPECT_EQ(Say(m, "AT+CLCC", 500), list(1, 0));
  EXPECT_EQ(Say(m, "AT+CHLD=2", 600), "\r\nOK\r\n");  // swap
  EXPECT_EQ(Say(m, "AT+CLCC", 700), list(0, 1));
  EXPECT_EQ(Say(m, "AT+CHLD=22", 800), "\r\nOK\r\n");  // call 2 active, 1 held
  EXPECT_EQ(Say(m, "AT+CLCC", 900), list(1, 0));
  EXPECT_EQ(Say(m, "AT+VTS=#;+VTS=\"5\"", 1000), "\r\nOK\r\n");
  EXPECT_EQ(Say(m, "AT+VTS=E", 1100), "\r\nERROR\r\n");
  EXPECT_EQ(m.Tones(), "#5");
  EXPECT_EQ(Say(m, "AT+CHLD=12", 1200), "\r\nOK\r\n");
  EXPECT_EQ(Say(m, "AT+CLCC", 1300), "\r\n+CLCC: 1,1,1,0,0,\"111\",129\r\n\r\nOK\r\n");
  EXPECT_EQ(Say(m, "AT+CHLD=19", 1400), "\r\nERROR\r\n");
  EXPECT_EQ(Say(m, "AT+CHLD=0", 1500), "\r\nOK\r\n");  // the held call ends
  EXPECT_EQ(Say(m, "AT+CLCC", 1600), "\r\nOK\r\n");

  // A phone without hold or tones.
  m.refuseHold = Refusal::Error();
  m.refuseTones = Refusal::Cme(4);
  Say(m, "AT+CMEE=1", 1700);
  m.IncomingCall("111");
  Say(m, "ATA", 1800);
  Drain(m, 1800, 2000);
  EXPECT_EQ(Say(m, "AT+CHLD=2", 2000), "\r\nERROR\r\n");
  EXPECT_EQ(Say(m, "AT+VTS=1", 2100), "\r\n+CME ERROR: 4\r\n");
}

// 25 entries read ten indexes at a time, as the contacts phase does it.
TEST(PhoneModelPhonebook, TwentyFiveEntriesInChunksOfTen) {
  PhoneModel m;
  for (int i = 1; i <= 25; ++i) m.AddEntry("ME", "+7999000" + std::to_string(1000 + i), "Контакт " + std::to_string(i));
  Say(m, "ATE0;+CSCS=\"UCS2\"", 0);
  EXPECT_EQ(Say(m, "AT+CPBS?", 100), "\r\n+CPBS: \"ME\",25,250\r\n\r\nOK\r\n");
  std::vector<int> perChunk;
  std::vector<std::string> lines;
  for (int first = 1; first <= 21; first += 10) {
    const std::string reply = Say(m, "AT+CPBS=\"ME\";+CPBR=" + std::to_string(first) + "," +
                                         std::to_string(first + 9), 1000 + first);
    ASSERT_GE(reply.size(), 6u);
    EXPECT_EQ(reply.substr(reply.size() - 6), "\r\nOK\r\n");
    int n = 0;
    for (std::size_t p = reply.find("+CPBR: "); p != std::string::npos; p = reply.find("+CPBR: ", p + 1)) {
      lines.push_back(reply.substr(p, reply.find("\r\n", p) - p));
      ++n;
    }
    perChunk.push_back(n);
  }
  EXPECT_EQ(perChunk, (std::vector<int>{10, 10, 5}));
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[24], "+CPBR: 25,\"+79990001025\",145,\"041A043E043D04420430043A0442002000320035\"");
}

TEST(Charset, Ucs2HexOfUtf8) {
  EXPECT_EQ(EncodeUcs2Hex("Иван"), "041804320430043D");
  EXPECT_EQ(EncodeUcs2Hex("A\xF0\x9F\x98\x80"), "0041D83DDE00");  // surrogate pair
  EXPECT_EQ(EncodeUcs2Hex("\xFF"), "FFFD");                       // malformed byte
  EXPECT_EQ(EncodeUcs2Hex("\xD0"), "FFFD");                       // cut sequence
}

// The model behind the fake serial device, driven by ZEPT's own transport.
TEST(PhoneModelOnFakeLine, InitialisesAndAnswersThroughTheTransport) {
  fakes::FakePlatform fp;
  PhoneModel m;
  LoadDemo(m);
  fp.serial.SetPeer(&m);
  TComPort port(fp.Get());
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  EXPECT_TRUE(InitPhone(port));
  EXPECT_EQ(m.Charset(), "UCS2");
  EXPECT_FALSE(m.Settings().echo);
  EXPECT_EQ(m.Settings().crc, 1);
  std::string reply;
  EXPECT_TRUE(Transact(port, "AT+CPAS;+CLCC;+CBC;+CSQ", reply));
  EXPECT_EQ(reply, "+CSQ: 17,99\r\n");
  EXPECT_EQ(fp.serial.written,
            "ATZ\r\nATE0;+CRC=1;+CLIP=1\r\nat+cscs=\"UCS2\"\r\nAT+CPAS;+CLCC;+CBC;+CSQ\r\n");
}

TEST(PhoneModelFaults, LineFaultsSeenByTheTransport) {
  fakes::FakePlatform fp;
  PhoneModel m;
  fp.serial.SetPeer(&m);
  TComPort port(fp.Get());
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  Say(m, "ATE0", fp.clock.now);

  // A line split with a pause longer than the read time-out.
  m.faults.splitAt = 4;
  m.faults.splitPauseMs = 700;
  ASSERT_TRUE(SendLine(port, "AT+CSQ"));
  std::string line;
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(line, "\r\n");
  EXPECT_EQ(ReadLine(port, line), kReadSilence);
  EXPECT_EQ(line, "+CSQ");
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(line, ": 17,99\r\n");
  m.faults = {};
  Drain(m, fp.clock.now, fp.clock.now + 5000);

  // A slow writer: 5 ms a byte.
  m.faults.byteDelayMs = 5;
  const std::uint64_t sent = fp.clock.now;
  ASSERT_TRUE(SendLine(port, "AT"));
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(line, "OK\r\n");
  EXPECT_EQ(fp.clock.now - sent, 30u);  // six bytes
  m.faults = {};

  // Paced at 9600 baud: 10 bits a byte.
  m.SetBaud(9600);
  const std::uint64_t asked = fp.clock.now;
  ASSERT_TRUE(SendLine(port, "AT+CSQ"));
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(ReadLine(port, line), kReadLine);
  EXPECT_EQ(line, "+CSQ: 17,99\r\n");
  // The CR is through after 7 bytes, the answer line after 15 more.
  EXPECT_EQ(fp.clock.now - asked, 23u);
  m.SetBaud(0);
  Drain(m, fp.clock.now, fp.clock.now + 100);

  // A command line past the phone's buffer is refused as a whole.
  EXPECT_EQ(Say(m, "AT+CSQ" + std::string(PeerCore::kLineMax, ';'), fp.clock.now), "\r\nERROR\r\n");
  EXPECT_EQ(Say(m, "AT+CSQ", fp.clock.now), "\r\n+CSQ: 17,99\r\n\r\nOK\r\n");

  // Garbage without a line end ends as a fragment.
  m.SendGarbage(12);
  EXPECT_EQ(ReadLine(port, line), kReadSilence);
  EXPECT_EQ(line.size(), 12u);

  // Silence: the transport gives up after its 3000 ms.
  m.faults.silent = true;
  const std::uint64_t t0 = fp.clock.now;
  std::string reply = "keep";
  EXPECT_FALSE(Transact(port, "ATZ", reply));
  EXPECT_GE(fp.clock.now - t0, 3000u);
  EXPECT_EQ(reply, "keep");
  m.faults.silent = false;

  // The link drops: reads fail, the port is gone; it comes back in a new
  // session with echo on again.
  m.Drop();
  EXPECT_EQ(ReadLine(port, line), kReadError);
  port.Close();
  EXPECT_FALSE(port.Open(false, false, "COM1"));
  m.Return();
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  EXPECT_TRUE(Transact(port, "ATZ", reply));
  EXPECT_EQ(reply, "ATZ\r\r\n");
}

TEST(PhoneModelFaults, SilenceHearsNothingAndSendsNothing) {
  PhoneModel m;
  EventSink sink;
  std::string error;
  ASSERT_TRUE(ApplyStatement(m, "ring 333 unknown", sink, error)) << error;
  EXPECT_NE(Drain(m, 0, 100).find("RING"), std::string::npos);
  ASSERT_TRUE(ApplyStatement(m, "silence on", sink, error)) << error;
  EXPECT_EQ(Say(m, "AT+CPAS", 200), "");
  EXPECT_EQ(Drain(m, 300, 20000), "") << "rings reported out of reach";
  ASSERT_EQ(m.Calls().size(), 1u);  // the call goes on in the phone
  ASSERT_TRUE(ApplyStatement(m, "silence off", sink, error)) << error;
  EXPECT_NE(Say(m, "AT+CPAS", 20000).find("+CPAS: 3"), std::string::npos);
  for (const char* line : {"silence", "silence maybe"})
    EXPECT_FALSE(ApplyStatement(m, line, sink, error)) << line;
}

TEST(Scenario, StatementsAndTimedEvents) {
  PhoneModel m;
  EventSink sink;
  std::istringstream in(
      "# a small phone\n"
      "battery 55\n"
      "signal 9\n"
      "contact \"+7 111\" \"Иван \\\"И\\\"\"\n"
      "entry MC 3 222 \"\" x\n"
      "size LD 10\n"
      "refuse probe cme 3\n"
      "set dial-delay 100\n"
      "set outgoing busy\n"
      "at 2000 ring 333 unknown\n"
      "at 9000 drop\n");
  std::string error;
  ASSERT_TRUE(LoadScenario(m, in, sink, error)) << error;
  EXPECT_EQ(m.battery, 55);
  EXPECT_EQ(m.signal, 9);
  EXPECT_EQ(m.Book("ME").entries.at(1).name, "Иван \"И\"");
  EXPECT_EQ(m.Book("MC").entries.at(3).extra, "x");
  EXPECT_EQ(m.Book("LD").total, 10);
  EXPECT_EQ(m.refuseProbe.kind, Refusal::kCmeError);
  EXPECT_EQ(m.outgoing, OutgoingOutcome::kBusy);
  EXPECT_TRUE(m.Calls().empty());
  EXPECT_TRUE(m.LinkUp(1999));
  EXPECT_EQ(m.Calls().size(), 0u);
  EXPECT_TRUE(m.LinkUp(2000));
  ASSERT_EQ(m.Calls().size(), 1u);
  EXPECT_EQ(m.Calls()[0].ring, RingType::kUnknown);
  EXPECT_FALSE(ApplyStatement(m, "ring 444", sink, error));  // the line is taken
  EXPECT_TRUE(ApplyStatement(m, "after 500 signal 3", sink, error));
  EXPECT_TRUE(m.LinkUp(2499));
  EXPECT_EQ(m.signal, 9);
  EXPECT_TRUE(m.LinkUp(2500));
  EXPECT_EQ(m.signal, 3);
  PhoneModel listenOnly;
  EXPECT_TRUE(ApplyStatement(listenOnly, "every 1000 send \"\\r\\nOK\\r\\n\"", sink, error)) << error;
  EXPECT_EQ(Drain(listenOnly, 0, 999), "");
  EXPECT_EQ(Drain(listenOnly, 999, 3100), "\r\nOK\r\n\r\nOK\r\n\r\nOK\r\n");
  EXPECT_FALSE(m.LinkUp(9000));

  // The shapes of real phones.
  PhoneModel real;
  for (const char* line : {"refuse empty-chunk cme-text \"not found\"", "set storage-counts missing",
                           "refuse charset error", "refuse chunk cme 14", "set numbers-in-charset on",
                           "set report-numbers-in-charset on"})
    EXPECT_TRUE(ApplyStatement(real, line, sink, error)) << line << ": " << error;
  EXPECT_EQ(real.refuseEmptyChunk.kind, Refusal::kCmeText);
  EXPECT_EQ(real.refuseEmptyChunk.text, "not found");
  EXPECT_EQ(real.storageCounts, StorageCounts::kMissing);
  EXPECT_EQ(real.refuseCharset.kind, Refusal::kError);
  EXPECT_EQ(real.refuseChunk.kind, Refusal::kCmeError);
  EXPECT_EQ(real.refuseChunk.code, 14);
  EXPECT_TRUE(real.numbersInCharset);
  EXPECT_TRUE(real.reportNumbersInCharset);
  PhoneModel lists;
  for (const char* line : {"refuse list LD cme 3", "refuse list ME cme 14 times 2",
                           "refuse multi error at 15 40", "hidden MC on"})
    EXPECT_TRUE(ApplyStatement(lists, line, sink, error)) << line << ": " << error;
  EXPECT_EQ(lists.Book("LD").refuse.code, 3);
  EXPECT_EQ(lists.Book("LD").refuseTimes, -1);
  EXPECT_EQ(lists.Book("ME").refuseTimes, 2);
  EXPECT_EQ(lists.refuseMulti.kind, Refusal::kError);
  EXPECT_EQ(lists.refuseMultiAt, (std::vector<int>{15, 40}));
  EXPECT_TRUE(lists.Book("MC").hidden);
  PhoneModel streaming;
  EXPECT_TRUE(ApplyStatement(streaming, "stream 50", sink, error)) << error;
  const std::string noise = Drain(streaming, 0, 1000);
  EXPECT_EQ(noise.size(), 5u * 115u);  // 115 bytes every 10 ms for 50 ms
  EXPECT_EQ(noise.find('\n'), std::string::npos);

  const std::vector<std::string> bad = {"battery", "ring 1 loud", "entry ME 0 1 x", "set nope 1",
                                        "contact \"unclosed", "at x ring 1", "frobnicate",
                                        "refuse empty-chunk cme-text", "set storage-counts some",
                                        "stream", "set numbers-in-charset maybe",
                                        "set report-numbers-in-charset maybe",
                                        "refuse list LD", "refuse list LD cme 3 times x",
                                        "refuse multi error at", "hidden MC maybe"};
  for (const std::string& line : bad) EXPECT_FALSE(ApplyStatement(m, line, sink, error)) << line;
}

}  // namespace
}  // namespace zept::phonesim
