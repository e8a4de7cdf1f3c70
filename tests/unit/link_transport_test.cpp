#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>

#include "Fakes.h"
#include "link/Hardware.h"

namespace zept {
namespace {

// A port on the fake device, its phone a scripted peer.
struct Link {
  explicit Link(const std::string& exePath = {}) : port(Make(fp, peer, exePath)) {}
  static Platform Make(fakes::FakePlatform& fp, fakes::ScriptedPeer& peer,
                       const std::string& exePath) {
    fp.exePath = exePath;
    fp.serial.SetPeer(&peer);
    return fp.Get();
  }
  // The phone answers each command with `answer`, 20 ms after its line end.
  void AnswerAll(const std::string& answer) {
    peer.onCommand = [answer](const std::string&, fakes::ScriptedPeer& p) {
      if (!answer.empty()) p.Send(answer, 20);
    };
  }
  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  TComPort port;
};

TEST(Transact, EdgeCases) {
  struct Row {
    const char* name;
    std::string phone;
    bool result;
    std::string reply;  // "entry": unchanged
    bool errorLine;
    std::uint64_t minMs, maxMs;  // elapsed virtual time; 0, 0: not checked
  };
  const Row rows[] = {
      {"ok", "\r\nOK\r\n", true, "entry", false, 0, 0},
      {"info", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n", true, "+CSQ: 17,99\r\n", false, 0, 0},
      {"error", "\r\nERROR\r\n", false, "entry", true, 0, 0},
      {"cme error", "\r\n+CME ERROR: 10\r\n", false, "entry", true, 0, 0},
      {"no carrier", "\r\nNO CARRIER\r\n", true, "entry", false, 0, 0},
      {"echo", "ATZ\r\r\nOK\r\n", true, "ATZ\r\r\n", false, 0, 0},
      {"ok not first", "\r\n OK\r\n", false, " OK\r\n", false, 3000, 3800},
      {"busy is no final", "\r\nBUSY\r\n", false, "BUSY\r\n", false, 3000, 3800},
      {"ok fragment", "\r\nOK", true, "entry", false, 0, 0},
      {"silent", "", false, "entry", false, 3000, 3700},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Link l;
    l.AnswerAll(row.phone);
    ASSERT_TRUE(l.port.Open(false, false, "COM1"));
    std::string reply = "entry";
    bool errorLine = !row.errorLine;
    const std::uint64_t t0 = l.fp.clock.now;
    EXPECT_EQ(Transact(l.port, "AT+CSQ", reply, &errorLine), row.result);
    EXPECT_EQ(l.fp.serial.written, "AT+CSQ\r\n");
    EXPECT_EQ(reply, row.reply);
    EXPECT_EQ(errorLine, row.errorLine);
    if (row.maxMs) {
      EXPECT_GE(l.fp.clock.now - t0, row.minMs);
      EXPECT_LE(l.fp.clock.now - t0, row.maxMs);
    }
  }
}

TEST(Transact, FailedSendOrReadEndsAtOnce) {
  Link l;
  l.AnswerAll("\r\nOK\r\n");
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  std::string reply;
  l.fp.serial.failWrites = true;
  EXPECT_FALSE(Transact(l.port, "AT", reply));
  EXPECT_EQ(l.fp.serial.reads, 0);

  // The device goes away once the command is out: the first read fails.
  Link m;
  ASSERT_TRUE(m.port.Open(false, false, "COM1"));
  m.peer.onCommand = [&](const std::string&, fakes::ScriptedPeer& p) { p.up = false; };
  const std::uint64_t t0 = m.fp.clock.now;
  bool errorLine = true;
  EXPECT_FALSE(Transact(m.port, "AT", reply, &errorLine));
  EXPECT_FALSE(errorLine);
  EXPECT_EQ(m.fp.serial.reads, 1);
  EXPECT_LE(m.fp.clock.now - t0, 100u);
}

TEST(Transact, EachCompleteLineRestartsTheWait) {
  Link l;
  // Unsolicited reports every 2500 ms keep the wait alive; the last becomes
  // the reply.
  l.peer.onCommand = [](const std::string&, fakes::ScriptedPeer& p) {
    p.Send("+CRING: VOICE\r\n", 2500);
    p.Send("+CLIP: \"123\",129\r\n", 2500);
  };
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  std::string reply;
  const std::uint64_t t0 = l.fp.clock.now;
  EXPECT_FALSE(Transact(l.port, "AT", reply));
  EXPECT_EQ(reply, "+CLIP: \"123\",129\r\n");
  EXPECT_GE(l.fp.clock.now - t0, 5000u + 3000u);
  EXPECT_LE(l.fp.clock.now - t0, 5000u + 3700u + 700u);
}

TEST(Transact, TickWrapDoesNotDisturbTheWait) {
  for (std::uint64_t before : {1500u, 3200u, 50u}) {
    SCOPED_TRACE(before);
    Link l;
    l.fp.clock.now = (std::uint64_t{1} << 32) - before;
    ASSERT_TRUE(l.port.Open(false, false, "COM1"));
    std::string reply;
    const std::uint64_t t0 = l.fp.clock.now;
    EXPECT_FALSE(Transact(l.port, "AT", reply));
    EXPECT_GE(l.fp.clock.now - t0, 3000u);
    EXPECT_LE(l.fp.clock.now - t0, 3700u);
  }
}

TEST(ReadLine, LinesFragmentsAndSilence) {
  Link l;
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  std::string line = "stale";
  l.peer.Send("OK\r\n", 10);
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, "OK\r\n");

  std::uint64_t t0 = l.fp.clock.now;
  EXPECT_EQ(ReadLine(l.port, line), kReadSilence);
  EXPECT_EQ(line, "");
  EXPECT_EQ(l.fp.clock.now - t0, 600u);

  // A line that stops for longer than the read time-out comes back in two.
  l.peer.Send("+CPA", 10);
  l.peer.Send("S: 0\r\n", 700);
  EXPECT_EQ(ReadLine(l.port, line), kReadSilence);
  EXPECT_EQ(line, "+CPA");
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, "S: 0\r\n");

  // Bytes after the LF wait for the next call; a CR alone ends nothing.
  l.peer.Send("A\rB\nC\r\n", 10);
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, "A\rB\n");
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, "C\r\n");

  l.peer.up = false;
  EXPECT_EQ(ReadLine(l.port, line), kReadError);
  EXPECT_EQ(line, "");
}

TEST(SendLine, ExactBytesAndDemo) {
  Link l;
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  EXPECT_TRUE(SendLine(l.port, "AT+CPAS;+CLCC"));
  EXPECT_EQ(l.fp.serial.written, "AT+CPAS;+CLCC\r\n");
  l.port.Close();

  Link d;
  ASSERT_TRUE(d.port.Open(true, false, "COM1"));
  EXPECT_TRUE(SendLine(d.port, "ATZ"));
  EXPECT_EQ(d.fp.serial.written, "");
  d.fp.serial.failWrites = true;
  EXPECT_TRUE(SendLine(d.port, "ATZ"));
}

TEST(InitPhone, CommandsAndWhichResultCounts) {
  struct Row {
    const char* name;
    std::function<std::string(const std::string&)> phone;
    bool result;
    std::string written;
  };
  const std::string all = "ATZ\r\nATE0;+CRC=1;+CLIP=1\r\nat+cscs=\"UCS2\"\r\n";
  const Row rows[] = {
      {"all ok", [](const std::string&) { return "\r\nOK\r\n"; }, true, all},
      {"charset refused",
       [](const std::string& c) { return c.rfind("at+cscs", 0) == 0 ? "\r\nERROR\r\n" : "\r\nOK\r\n"; },
       true, all},
      {"echo setting refused",
       [](const std::string& c) { return c.rfind("ATE0", 0) == 0 ? "\r\nERROR\r\n" : "\r\nOK\r\n"; },
       true, all},
      {"reset refused", [](const std::string&) { return "\r\nERROR\r\n"; }, false, "ATZ\r\n"},
      {"silent", [](const std::string&) { return ""; }, false, "ATZ\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Link l;
    l.peer.onCommand = [&row](const std::string& c, fakes::ScriptedPeer& p) {
      const std::string a = row.phone(c);
      if (!a.empty()) p.Send(a, 20);
    };
    ASSERT_TRUE(l.port.Open(false, false, "COM1"));
    EXPECT_EQ(InitPhone(l.port), row.result);
    EXPECT_EQ(l.fp.serial.written, row.written);
  }
}

TEST(InitPhone, DemoSendsNothingAndFollowsThePort) {
  Link l;
  ASSERT_TRUE(l.port.Open(true, false, "COM1"));
  l.peer.Send("\r\nOK\r\n", 50);
  EXPECT_TRUE(InitPhone(l.port));
  EXPECT_EQ(l.fp.serial.written, "");
  Link silent;
  ASSERT_TRUE(silent.port.Open(true, false, "COM1"));
  EXPECT_FALSE(InitPhone(silent.port));
}

class TransportLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zept-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    link = std::make_unique<Link>(dir + "/ZEPT.exe");
  }
  void TearDown() override {
    std::remove(LogPath().c_str());
    std::remove(dir.c_str());
  }
  std::string LogPath() const { return dir + "/hardware.log"; }
  std::string LogText() const {
    std::ifstream f(LogPath(), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::unique_ptr<Link> link;
  std::string dir;
};

TEST_F(TransportLog, OneRecordPerCommandAndPerCompleteLine) {
  Link& l = *link;
  l.AnswerAll("\r\n+CPAS: 0\r\n\r\nOK\r\n");
  ASSERT_TRUE(l.port.Open(false, true, "COM1"));
  std::string reply;
  EXPECT_TRUE(Transact(l.port, "AT+CPAS", reply));
  l.peer.Send("+CPA", 10);  // a fragment ended by silence is not logged
  std::string line;
  EXPECT_EQ(ReadLine(l.port, line), kReadSilence);
  const std::string s = "26.04.2010 14:03:07 ";
  EXPECT_EQ(LogText(), s + "AT-out AT+CPAS\r\n" + s + "\r\r\n\r\n" + s + "+CPAS: 0\r\r\n\r\n" +
                           s + "\r\r\n\r\n" + s + "OK\r\r\n\r\n");
}

TEST_F(TransportLog, DemoLogsReceivedLinesOnly) {
  Link& l = *link;
  ASSERT_TRUE(l.port.Open(true, true, "COM1"));
  l.peer.Send("OK\r\n", 10);
  std::string reply;
  EXPECT_TRUE(Transact(l.port, "ATZ", reply));
  EXPECT_EQ(LogText(), "26.04.2010 14:03:07 OK\r\r\n\r\n");
}

TEST_F(TransportLog, OffTouchesNoFile) {
  Link& l = *link;
  l.AnswerAll("\r\nOK\r\n");
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  std::string reply;
  EXPECT_TRUE(Transact(l.port, "ATZ", reply));
  EXPECT_FALSE(std::ifstream(LogPath()).good());
}

}  // namespace
}  // namespace zept
