// Status and report lines in the shapes phones and modems send, read into
// values; how the poll cycle applies them is monitor_poll_test's.
#include <gtest/gtest.h>

#include <string>

#include "monitor/StatusReplies.h"

namespace zept {
namespace {

TEST(ParseStatusLine, PhonesLines) {
  struct Row {
    const char* line;
    TStatusKind kind;
    std::int32_t value;  // Activity, Signal, Battery
    bool callRead;
    bool callNumbered;
    int stat;            // Call, when read
    const char* number;  // Call, when read
  };
  using K = TStatusKind;
  const Row rows[] = {
      // +CPAS from feature phones of the Nokia and Sony Ericsson era: idle,
      // ringing, in a call.
      {"+CPAS: 0", K::Activity, 0, false, false, 0, ""},
      {"+CPAS: 3", K::Activity, 3, false, false, 0, ""},
      {"+CPAS: 4", K::Activity, 4, false, false, 0, ""},
      // Without the blank after the colon, as terse embedded modules write it.
      {"+CPAS:4", K::Activity, 4, false, false, 0, ""},
      // Two characters after the colon, whatever follows.
      {"+CPAS:129", K::Activity, 12, false, false, 0, ""},
      {"+CPAS: 12", K::Activity, 1, false, false, 0, ""},
      {"+CPAS: ", K::Activity, -1, false, false, 0, ""},

      // +CLCC of an incoming call on a Huawei USB modem (national number).
      {"+CLCC: 1,1,4,0,0,\"0123456789\",129", K::Call, 0, true, true, 4, "0123456789"},
      // An outgoing call being dialled, then alerting, on a Sony Ericsson phone.
      {"+CLCC: 1,0,2,0,0,\"+79991234567\",145", K::Call, 0, true, true, 2, "+79991234567"},
      {"+CLCC: 1,0,3,0,0,\"+79991234567\",145", K::Call, 0, true, true, 3, "+79991234567"},
      // With the phonebook name after the type (phones that know the caller).
      {"+CLCC: 1,1,0,0,0,\"+79991234567\",145,\"Ivan\"", K::Call, 0, true, true, 0,
       "+79991234567"},
      // With the alpha and priority fields of the later 27.007 releases, as
      // Qualcomm-based modems send them.
      {"+CLCC: 1,1,4,0,0,\"+79991234567\",145,\"\",,0", K::Call, 0, true, true, 4,
       "+79991234567"},
      // A withheld caller: an empty number, or the line ending after <mpty>.
      {"+CLCC: 1,1,4,0,0,\"\",128", K::Call, 0, true, true, 4, ""},
      {"+CLCC: 1,1,4,0,0", K::Call, 0, true, false, 4, ""},
      // No call id to read: the call is not taken.
      {"+CLCC: A,1,4,0,0,\"112\",129", K::Call, 0, false, false, 0, ""},

      // +CSQ: a good and a weak signal on a GSM phone, none at all (99).
      {"+CSQ: 17,99", K::Signal, 17, false, false, 0, ""},
      {"+CSQ: 6,0", K::Signal, 6, false, false, 0, ""},
      {"+CSQ: 99,99", K::Signal, 99, false, false, 0, ""},
      {"+CSQ:31,99", K::Signal, 31, false, false, 0, ""},

      // +CBC of a phone on battery and of one on its charger.
      {"+CBC: 0,80", K::Battery, 80, false, false, 0, ""},
      {"+CBC: 1,100", K::Battery, 100, false, false, 0, ""},
      // SIMCom and Quectel modules add the voltage: three characters after the
      // first comma are read, so a two-digit charge ("85,") reads as no
      // number, a three-digit one as itself.
      {"+CBC: 0,85,4012", K::Battery, 0, false, false, 0, ""},
      {"+CBC: 0,100,4190", K::Battery, 100, false, false, 0, ""},

      // The echo of the query (a phone whose echo is still on), the final
      // line and an error: no rule.
      {"AT+CPAS;+CLCC;+CBC;+CSQ", K::None, 0, false, false, 0, ""},
      {"OK", K::None, 0, false, false, 0, ""},
      {"+CME ERROR: 100", K::None, 0, false, false, 0, ""},
      // The first rule that matches applies.
      {"+CSQ: 17,99 +CPAS: 3", K::Activity, 3, false, false, 0, ""},
      {"+CBC: 0,80 +CSQ: 17,99", K::Signal, 17, false, false, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const TStatusLine got = ParseStatusLine(std::string(row.line) + "\r\n");
    EXPECT_EQ(got.kind, row.kind);
    if (row.kind == K::Call) {
      EXPECT_EQ(got.callRead, row.callRead);
      EXPECT_EQ(got.callNumbered, row.callNumbered);
      if (row.callRead) {
        EXPECT_EQ(got.call.stat, row.stat);
        EXPECT_EQ(got.call.number, row.number);
      }
    } else {
      EXPECT_EQ(got.value, row.value);
      EXPECT_FALSE(got.callRead);
    }
  }
}

TEST(ParseReport, PhonesLines) {
  struct Row {
    const char* line;
    bool ring;
    const char* caller;  // the number of a caller line; none for any other
  };
  const Row rows[] = {
      // The extended ring of a voice call (+CRC=1), on phones and modems alike.
      {"+CRING: VOICE", true, nullptr},
      {"+CRING: UNKNOWN", true, nullptr},
      // A plain RING (+CRC=0), and the rings of data and fax calls on older
      // GSM modems: no ring here.
      {"RING", false, nullptr},
      {"+CRING: ASYNC", false, nullptr},
      {"+CRING: FAX", false, nullptr},
      // +CLIP in its short form, as Nokia and Sony Ericsson phones send it.
      {"+CLIP: \"89991234567\",129", false, "89991234567"},
      // With the empty fields and the CLI validity, as Huawei and Quectel
      // modems send it.
      {"+CLIP: \"+79991234567\",145,,,,0", false, "+79991234567"},
      // With the caller's name from the phone's own phonebook.
      {"+CLIP: \"+79991234567\",145,\"\",,\"Ivan\",0", false, "+79991234567"},
      // A withheld number.
      {"+CLIP: \"\",128,,,,1", false, ""},
      // A ring wins over a number on the same line.
      {"+CRING: VOICE +CLIP: \"112\",129", true, nullptr},
      // The number is read from the 8th character after "+CLIP" on: without
      // the blank the first digit is lost; without quotes the rest is kept.
      {"+CLIP:\"89991234567\",129", false, "9991234567"},
      {"+CLIP: 89991234567,129", false, "9991234567,129"},
      {"+CLCC: 1,1,4,0,0,\"112\",129", false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const TReport got = ParseReport(std::string(row.line) + "\r\n");
    const TReportKind kind =
        row.ring ? TReportKind::Ring : row.caller ? TReportKind::Caller : TReportKind::None;
    EXPECT_EQ(got.kind, kind);
    EXPECT_EQ(got.number, row.caller ? row.caller : "");
  }
}

// Phones that put <number> in the character set taken with +CSCS send it
// in UCS2 hex once UCS2 is on; only then, and only for dial characters, is
// it read as hex.
TEST(ParseReportAndCallLine, NumbersInUcs2) {
  struct Row {
    const char* number;  // the field as sent
    bool ucs2;           // the phone took UCS2
    const char* read;
  };
  const Row rows[] = {
      {"002B0037003900390039", true, "+7999"},
      {"002B0037003900390039", false, "002B0037003900390039"},
      {"0038003400390035007000310032", true, "8495p12"},  // a pause and an extension
      {"0038003400390035002C00310032", true, "8495,12"},
      {"0038003400390035007800310032", true, "0038003400390035007800310032"},  // a stray letter
      {"002a00310030003000230023", true, "*100##"},        // lower-case hex digits
      // Plain numbers from a phone that took UCS2 but sends numbers as they
      // are: eleven digits are no UCS2 hex, and four read as one code unit
      // that is no dial character.
      {"89991234567", true, "89991234567"},
      {"8999", true, "8999"},
      {"", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.number) + (row.ucs2 ? " (UCS2)" : ""));
    const std::string clip = std::string("+CLIP: \"") + row.number + "\",129\r\n";
    const TReport report = ParseReport(clip, row.ucs2);
    EXPECT_EQ(report.kind, TReportKind::Caller);
    EXPECT_EQ(report.number, row.read);
    const std::string clcc = std::string("+CLCC: 1,1,4,0,0,\"") + row.number + "\",129\r\n";
    const TStatusLine status = ParseStatusLine(clcc, row.ucs2);
    ASSERT_EQ(status.kind, TStatusKind::Call);
    EXPECT_TRUE(status.callRead);
    EXPECT_EQ(status.call.number, row.read);
    EXPECT_EQ(status.call.type, 129);
  }
}

}  // namespace
}  // namespace zept
