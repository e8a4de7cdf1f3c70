#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fakes.h"
#include "Replay.h"
#include "link/Hardware.h"

namespace zept::phonesim {
namespace {

// A log as ZEPT's writer leaves it: stamp, space, message, LF, in text mode.
std::string LogOf(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string out;
  for (const auto& [stamp, message] : records) {
    for (char c : stamp + " " + message + "\n") {
      if (c == '\n') out += '\r';
      out += c;
    }
  }
  return out;
}

TEST(HardwareLog, ReadsRecordsWhateverTheStampLooksLike) {
  const std::string log = LogOf({
      {"26.04.2010 14:03:07", "AT-out ATZ"},
      {"26.04.2010 14:03:07", "ATZ\r\r\n"},
      {"26.04.2010", "\r\n"},                      // midnight: the date alone
      {"4/26/2010 2:03:07 PM", "+CSQ: 17,99\r\n"},  // a 12-hour clock
      {"2010-04-26 14:03:08", "AT-out AT+CPBS=\"ME\";+CPBR=1,10"},
      {"2010-04-26 14:03:08", "+CPBR: 1,\"1\",129,\"0041\",x y\r\n"},
  });
  // ZEPT's own notes are neither commands nor the phone's lines.
  const std::string notes = LogOf({
      {"26.04.2010 14:03:06", "ZEPT-info open COM3 failed: error 2: The system cannot find the file specified."},
      {"26.04.2010 14:03:07", "ZEPT-info start ZEPT 1.0.0, port COM3 opened as COM3, 115200 baud"},
  });
  const std::vector<LogRecord> r = ParseHardwareLog("garbage before\r\n" + notes + log);
  ASSERT_EQ(r.size(), 6u);
  EXPECT_TRUE(r[0].sent);
  EXPECT_EQ(r[0].text, "ATZ");
  EXPECT_EQ(r[1].text, "ATZ\r\r\n");
  EXPECT_EQ(r[2].text, "\r\n");
  EXPECT_EQ(r[3].text, "+CSQ: 17,99\r\n");
  EXPECT_TRUE(r[4].sent);
  EXPECT_EQ(r[4].text, "AT+CPBS=\"ME\";+CPBR=1,10");
  EXPECT_FALSE(r[5].sent);
  EXPECT_EQ(r[5].text, "+CPBR: 1,\"1\",129,\"0041\",x y\r\n");

  // A log whose CR LF pairs were turned into LF on the way reads the same.
  std::string unix;
  for (std::size_t i = 0; i < log.size(); ++i)
    if (!(log[i] == '\r' && i + 1 < log.size() && log[i + 1] == '\n')) unix += log[i];
  const std::vector<LogRecord> u = ParseHardwareLog(unix);
  ASSERT_EQ(u.size(), r.size());
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(u[i].text, r[i].text) << i;
}

TEST(ReplayPhone, ReproducesTheRecordedPhoneThroughTheTransport) {
  const std::string log = LogOf({
      {"26.04.2010 14:03:07", "AT-out ATZ"},
      {"26.04.2010 14:03:07", "ATZ\r\r\n"},
      {"26.04.2010 14:03:07", "OK\r\n"},
      {"26.04.2010 14:03:08", "AT-out AT+CPAS;+CLCC"},
      {"26.04.2010 14:03:08", "\r\n"},
      {"26.04.2010 14:03:08", "+CPAS: 3\r\n"},
      {"26.04.2010 14:03:08", "\r\n"},
      {"26.04.2010 14:03:08", "OK\r\n"},
      {"26.04.2010 14:03:09", "\r\n"},
      {"26.04.2010 14:03:09", "+CRING: UNKNOWN\r\n"},
      {"26.04.2010 14:03:10", "AT-out AT+CPAS;+CLCC"},
      {"26.04.2010 14:03:10", "\r\n"},
      {"26.04.2010 14:03:10", "+CME ERROR: 100\r\n"},
  });
  ReplayPhone phone(ParseHardwareLog(log));
  fakes::FakePlatform fp;
  fp.serial.SetPeer(&phone);
  TComPort port(fp.Get());
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  std::string reply;
  EXPECT_TRUE(InitPhone(port));  // ATZ as recorded; the other two never were
  EXPECT_EQ(phone.Unknown(), (std::vector<std::string>{"ATE0;+CRC=1;+CLIP=1", "at+cscs=\"UCS2\""}));

  ASSERT_TRUE(SendLine(port, "AT+CPAS;+CLCC"));
  std::string lines, line;
  while (ReadLine(port, line) == kReadLine) lines += line;
  EXPECT_EQ(lines, "\r\n+CPAS: 3\r\n\r\nOK\r\n\r\n+CRING: UNKNOWN\r\n");
  // The second time the second recorded answer, and then that one again.
  for (int i = 0; i < 2; ++i) {
    reply.clear();
    EXPECT_FALSE(Transact(port, "AT+CPAS;+CLCC", reply));
  }
  const std::string& sent = phone.Sent();
  const std::string error = "\r\n+CME ERROR: 100\r\n";
  ASSERT_GE(sent.size(), 2 * error.size());
  EXPECT_EQ(sent.substr(sent.size() - 2 * error.size()), error + error);
}

}  // namespace
}  // namespace zept::phonesim
