/*
 * Drives the serial transport to a phone against a fake device whose time is virtual, so waits of
 * 30 seconds run at once and can be checked to the millisecond. A test scripts what the phone
 * sends and when, opens the port, sends a command or reads a line, then compares the result, the
 * bytes written, the elapsed time or the log text. The checks climb from single lines, through the
 * rules for which line ends a reply, to whole exchanges and the start-up sequence. Scripted delays
 * add up: a part sent with delay 30 after another with delay 30 arrives at 60 ms. The port must be
 * open before the written bytes or the log mean anything.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "Fakes.h"
#include "TempDir.h"
#include "link/Hardware.h"

namespace zept {
namespace {

// A port on the fake device, its phone a scripted peer.
struct Link {
  // Members are built in the order they are declared, so fp and peer already exist when Make
  // receives them. Moving port above them would hand Make references to objects not yet
  // constructed.
  explicit Link(const std::string& exePath = {}) : port(Make(fp, peer, exePath)) {}
  // Sets the executable path and the peer before the platform is taken, so the port starts with
  // both in place.
  static Platform Make(fakes::FakePlatform& fp, fakes::ScriptedPeer& peer,
                       const std::string& exePath) {
    fp.exePath = exePath;
    fp.serial.SetPeer(&peer);
    return fp.Get();
  }
  // The phone answers each command with `answer`, 20 ms after its line end.
  void AnswerAll(const std::string& answer) {
    // The answer is captured by value because the callback outlives this call. An empty answer
    // queues nothing, which is how a silent phone is scripted.
    peer.onCommand = [answer](const std::string&, fakes::ScriptedPeer& p) {
      if (!answer.empty()) p.Send(answer, 20);
    };
  }
  // Destruction runs in reverse order, so the port goes first, while the platform and peer it
  // works with are still alive.
  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  TComPort port;
};

// Runs each scripted answer through both Exchange, which names how the reply ended, and Transact,
// which reduces that to a bool. The reply out-parameter receives the last line that is neither
// blank nor final; when there is none, the caller's text stays.
TEST(Transact, EdgeCases) {
  using E = TExchangeEnd;
  struct Row {
    const char* name;
    std::string phone;
    E end;
    std::string reply;  // "entry": unchanged
    std::uint64_t minMs, maxMs;  // elapsed virtual time; 0, 0: not checked
  };
  // In the "info" row the blank line after +CSQ does not displace it as the reply. "ok fragment"
  // has no line end and still counts as final, while an OK behind a space does not, so that
  // exchange runs into its 3000 ms wait. The upper limits leave room for a 600 ms read still under
  // way when the wait runs out.
  const Row rows[] = {
      {"ok", "\r\nOK\r\n", E::Ok, "entry", 0, 0},
      {"info", "\r\n+CSQ: 17,99\r\n\r\nOK\r\n", E::Ok, "+CSQ: 17,99\r\n", 0, 0},
      {"error", "\r\nERROR\r\n", E::ErrorLine, "entry", 0, 0},
      {"cme error", "\r\n+CME ERROR: 10\r\n", E::ErrorLine, "entry", 0, 0},
      {"verbose cme error", "\r\n+CME ERROR: not found\r\n", E::ErrorLine, "entry", 0, 0},
      {"no carrier", "\r\nNO CARRIER\r\n", E::NoCarrier, "entry", 0, 0},
      {"echo", "ATZ\r\r\nOK\r\n", E::Ok, "ATZ\r\r\n", 0, 0},
      {"ok not first", "\r\n OK\r\n", E::Silence, " OK\r\n", 3000, 3800},
      {"busy is no final", "\r\nBUSY\r\n", E::Silence, "BUSY\r\n", 3000, 3800},
      {"ok fragment", "\r\nOK", E::Ok, "entry", 0, 0},
      {"entry line naming an error is no final",
       "\r\n+CPBR: 1,\"1\",129,\"ERROR\"\r\n\r\nOK\r\n", E::Ok,
       "+CPBR: 1,\"1\",129,\"ERROR\"\r\n", 0, 0},
      {"silent", "", E::Silence, "entry", 3000, 3700},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (bool wrapped : {false, true}) {
      // A fresh link per pass keeps the written bytes and the clock of one pass out of the next.
      Link l;
      l.AnswerAll(row.phone);
      ASSERT_TRUE(l.port.Open(false, false, "COM1"));
      std::string reply = "entry";
      const std::uint64_t t0 = l.fp.clock.now;
      if (wrapped) {
        // Transact counts NO CARRIER as success along with OK, so a caller that must tell the two
        // apart needs Exchange.
        EXPECT_EQ(Transact(l.port, "AT+CSQ", reply), row.end == E::Ok || row.end == E::NoCarrier);
      } else {
        EXPECT_EQ(Exchange(l.port, "AT+CSQ", reply), row.end);
      }
      EXPECT_EQ(l.fp.serial.written, "AT+CSQ\r\n");
      EXPECT_EQ(reply, row.reply);
      if (row.maxMs) {
        EXPECT_GE(l.fp.clock.now - t0, row.minMs);
        EXPECT_LE(l.fp.clock.now - t0, row.maxMs);
      }
    }
  }
}

// Neither failure may cost a wait. A phone that would answer OK is scripted first, so zero reads
// proves that the failed send alone ended the exchange.
TEST(Transact, FailedSendOrReadEndsAtOnce) {
  Link l;
  l.AnswerAll("\r\nOK\r\n");
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  std::string reply;
  l.fp.serial.failWrites = true;
  EXPECT_EQ(Exchange(l.port, "AT", reply), TExchangeEnd::SendFailed);
  EXPECT_FALSE(Transact(l.port, "AT", reply));
  EXPECT_EQ(l.fp.serial.reads, 0);

  // The device goes away once the command is out: the first read fails.
  Link m;
  ASSERT_TRUE(m.port.Open(false, false, "COM1"));
  m.peer.onCommand = [&](const std::string&, fakes::ScriptedPeer& p) { p.up = false; };
  const std::uint64_t t0 = m.fp.clock.now;
  EXPECT_EQ(Exchange(m.port, "AT", reply), TExchangeEnd::ReadError);
  // A single read shows that an error is not retried, and the 100 ms limit lies well under the 600
  // ms a silent read would take.
  EXPECT_EQ(m.fp.serial.reads, 1);
  EXPECT_LE(m.fp.clock.now - t0, 100u);
}

// A device that sends from the moment the port opens: `line` (LF-ended or
// not) over and over, `perMs` bytes every millisecond.
class StreamPeer : public SerialPeer {
 public:
  // The line must not be empty and perMs must not be 0, since NextByte divides by both.
  StreamPeer(std::string line, std::uint64_t perMs) : line_(std::move(line)), perMs_(perMs) {}
  // Commands are ignored, so no final line ever comes in answer to one.
  void FromHost(const std::string&, std::uint64_t) override {}
  // Byte n is due at n / perMs: at 11 bytes a millisecond, byte 25 is due at 2 ms. If the reader
  // is late the byte is handed over at once, at the present time. A byte due after the deadline is
  // refused without advancing sent_, so the next call offers the same one.
  bool NextByte(std::uint64_t now, std::uint64_t deadline, unsigned char& byte,
                std::uint64_t& at) override {
    at = std::max(now, sent_ / perMs_);
    if (at > deadline) return false;
    byte = static_cast<unsigned char>(line_[sent_ % line_.size()]);
    ++sent_;
    return true;
  }
  std::uint64_t sent_ = 0;

 private:
  std::string line_;
  std::uint64_t perMs_;
};

// A device that talks without end must not hold an exchange for ever or make the reply grow. Two
// separate limits are tried: the 3000 ms wait, which complete lines renew, and the 30000 ms limit
// on the whole exchange, which nothing renews.
TEST(Transact, EveryWaitIsBounded) {
  struct Row {
    const char* name;
    std::string line;
    std::uint64_t perMs;
    std::uint64_t maxMs;
  };
  // In the second row 999 letters and an LF make 1000 bytes, which take 1000 ms at one byte a
  // millisecond. A line therefore always lands inside the 3000 ms wait, and the exchange ends by
  // the whole limit instead.
  const Row rows[] = {
      // 11 bytes a millisecond is 115200 baud; a cut line renews no wait.
      {"bytes without LF", "x", 11, 3000 + 100 + 400 + 400},
      // A GPS receiver: one line a second keeps each 3000 ms wait alive.
      {"a line every second", std::string(999, 'G') + "\n", 1, 30000 + 100 + 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fakes::FakePlatform fp;
    StreamPeer peer(row.line, row.perMs);
    fp.serial.SetPeer(&peer);
    TComPort port(fp.Get());
    ASSERT_TRUE(port.Open(false, false, "COM1"));
    std::string reply;
    const std::uint64_t t0 = fp.clock.now;
    EXPECT_EQ(Exchange(port, "ATZ", reply), TExchangeEnd::Silence);
    EXPECT_LE(fp.clock.now - t0, row.maxMs);
    EXPECT_LE(reply.size(), kMaxLineLength);
    // Allows for a string that doubles its buffer as it grows, but not for one that kept the whole
    // stream.
    EXPECT_LE(reply.capacity(), 2 * kMaxLineLength);
  }
  fakes::FakePlatform fp;
  StreamPeer gps(std::string(999, 'G') + "\n", 1);
  fp.serial.SetPeer(&gps);
  TComPort port(fp.Get());
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  // Start-up gives up after the failed reset, so it waits through one whole limit and not one per
  // command.
  EXPECT_FALSE(InitPhone(port));
}

// The lines land at 2500 and 5000 ms. Without the restart the exchange would end near 3000 ms and
// never see the second; with it, the end comes no earlier than 5000 + 3000 ms.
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

// Starts the clock shortly before 2^32 ms, where a 32-bit tick count returns to 0. With 1500 the
// wrap falls in mid-wait, with 50 almost at once, and with 3200 it comes 200 ms after the 3000 ms
// are up, within the slack for the last read. Comparing absolute ticks instead of differences
// would end the wait early or stretch it.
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
  // Starts with old text to show that a read replaces the caller's string and does not append to
  // it.
  std::string line = "stale";
  l.peer.Send("OK\r\n", 10);
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, "OK\r\n");

  std::uint64_t t0 = l.fp.clock.now;
  EXPECT_EQ(ReadLine(l.port, line), kReadSilence);
  EXPECT_EQ(line, "");
  // Silence is exactly 600 ms without a byte. Many of the limits in the other tests are built on
  // this figure.
  EXPECT_EQ(l.fp.clock.now - t0, 600u);

  // A line that stops for longer than the read time-out comes back in two.
  l.peer.Send("+CPA", 10);
  // The pieces arrive at 10 and 710 ms. The first read gives up at 610 and returns the fragment,
  // and the second has to wait just 100 ms more for the rest.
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
  // A lost device is reported apart from silence, and the previous line does not linger in the
  // result.
  EXPECT_EQ(ReadLine(l.port, line), kReadError);
  EXPECT_EQ(line, "");
}

// A line over the cap is handed over once, cut to the cap, and the remainder is thrown away up to
// its LF. FLineCut stays set while the reader is still inside that remainder, so that the tail is
// not mistaken for a line of its own.
TEST(ReadLine, ALineTooLongIsCutAndItsRestDropped) {
  Link l;
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  // Two and a half caps long: the first call returns one cap, the second drops another and returns
  // an empty line, and the third drops the last half with its line end and goes on to OK.
  const std::string longLine = std::string(kMaxLineLength + 3 * kMaxLineLength / 2, 'x');
  l.peer.Send(longLine + "\r\nOK\r\n", 10);
  std::string line;
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, std::string(kMaxLineLength, 'x'));
  EXPECT_TRUE(l.port.FLineCut);
  // One more cap's worth dropped per call, then the rest and the next line.
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(l.port.FLineCut);
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, "OK\r\n");
  EXPECT_FALSE(l.port.FLineCut);
  // A new connection starts with whole lines.
  l.peer.Send(std::string(kMaxLineLength, 'y'), 10);
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_TRUE(l.port.FLineCut);
  // If the flag outlived the connection, the first line of the new one would be dropped as the
  // tail of the old.
  l.port.Close();
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  EXPECT_FALSE(l.port.FLineCut);
}

TEST(ReadLine, BoundsEndTheReadOrCutTheLine) {
  // A deadline ends a line on its way: the part so far, the rest to the next read.
  Link l;
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  l.peer.onCommand = [](const std::string&, fakes::ScriptedPeer& p) {
    p.Send("ab", 0);
    p.Send("cd", 30);
    p.Send("ef\r\n", 30);
  };
  const std::uint64_t t0 = l.fp.clock.now;
  ASSERT_TRUE(SendLine(l.port, "AT"));
  // The pieces come at 0, 30 and 60 ms. At 40 ms the reader is already waiting for the next byte,
  // and that read is not broken off. It ends when "e" arrives at 60 ms, then the deadline is seen,
  // which explains both "abcde" and the 60 ms. Callers must expect such an overrun.
  const TDeadline deadline(l.fp.clock, 40);
  std::string line;
  EXPECT_EQ(ReadLine(l.port, line, {kMaxLineLength, &deadline, nullptr}), kReadSilence);
  EXPECT_EQ(line, "abcde");
  EXPECT_EQ(l.fp.clock.now - t0, 60u);
  // With the deadline already past, nothing is consumed: "f" and the line end are still there for
  // the unbounded read that follows.
  EXPECT_EQ(ReadLine(l.port, line, {kMaxLineLength, &deadline, nullptr}), kReadSilence);
  EXPECT_EQ(line, "");
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, "f\r\n");

  // A stop already set reads nothing.
  const std::atomic<bool> stop{true};
  l.peer.Send("OK\r\n", 10);
  const int reads = l.fp.serial.reads;
  // The stop flag is looked at before the first read and reported as silence, so a caller that
  // must tell them apart has to check the flag itself. The waiting OK is not lost.
  EXPECT_EQ(ReadLine(l.port, line, {kMaxLineLength, nullptr, &stop}), kReadSilence);
  EXPECT_EQ(l.fp.serial.reads, reads);
  EXPECT_EQ(ReadLine(l.port, line), kReadLine);
  EXPECT_EQ(line, "OK\r\n");

  // A cap of its own, for the cut and for the run dropped per call.
  l.peer.Send("0123456789ABCDEFGHIJ\r\nOK\r\n", 10);
  // With a cap of 8 the first call returns "01234567", the second drops "89ABCDEF", and the third
  // drops "GHIJ" with its line end and returns the OK line.
  const TLineBounds eight{8, nullptr, nullptr};
  for (const char* expected : {"01234567", "", "OK\r\n"}) {
    EXPECT_EQ(ReadLine(l.port, line, eight), kReadLine);
    EXPECT_EQ(line, expected);
  }
  EXPECT_FALSE(l.port.FLineCut);
}

// Each reader's verdict on one line, by its own set of rules: o "OK", e an
// error line, c "NO CARRIER", - not final. The probe's lines come trimmed.
TEST(FinalLine, EachReadersRules) {
  struct Row {
    std::string line;
    // One letter for each rule set, in the order of the sets array below. "cc--" means that NO
    // CARRIER is final for the exchange and the poll, but not for the chunk or the probe.
    const char* exchangePollChunkProbe;
  };
  // The sets differ in where they look. The exchange and the probe want OK at the start of the
  // line, while the poll and the chunk find it anywhere, even in TOKEN. The exchange spares an
  // entry that opens the line and the chunk spares one further in as well. The poll spares none,
  // so a contact named BOOK ends its reply.
  const Row rows[] = {
      {"OK\r\n", "oooo"},
      {"OK", "oooo"},
      {" OK\r\n", "-oo-"},
      {"TOKEN\r\n", "-oo-"},
      {"ERROR\r\n", "eeee"},
      {"+CME ERROR: 22\r\n", "eeee"},
      {"+CME ERROR: not found\r\n", "eeee"},
      {"NO CARRIER\r\n", "cc--"},
      {"ERROR: NO CARRIER\r\n", "eeee"},  // the first matching rule decides
      {"OK NO CARRIER\r\n", "oooo"},
      {"+CPBR: 1,\"1\",129,\"ERROR\"\r\n", "-e-e"},
      {"+CPBR: 1,\"1\",129,\"BOOK\"\r\n", "-o--"},
      {"\r+CPBR: 2,\"2\",129,\"ERROR\"\r\n", "ee-e"},  // an entry past the line's start
      {"+CPBR: (1-250),40,14\r\n", "----"},
      {"BUSY\r\n", "----"},
      {"\r\n", "----"},
      {"", "----"},
  };
  // This order must match the letters in the rows, or verdicts would be compared with the wrong
  // reader.
  const TFinalSet sets[] = {kExchangeFinals, kPollFinals, kChunkFinals, kProbeFinals};
  for (const Row& row : rows) {
    std::string got;
    for (TFinalSet set : sets) {
      const std::optional<TExchangeEnd> end = FinalLine(set, row.line);
      got += !end                                ? '-'
             : *end == TExchangeEnd::Ok          ? 'o'
             : *end == TExchangeEnd::ErrorLine   ? 'e'
             : *end == TExchangeEnd::NoCarrier   ? 'c'
                                                 : '?';
    }
    EXPECT_EQ(got, row.exchangePollChunkProbe) << row.line;
  }
  // The entry rules themselves.
  EXPECT_TRUE(kEntryLine.Matches("+CPBR: 1,\"1\",129,\"A\"\r\n"));
  EXPECT_FALSE(kEntryLine.Matches("\r+CPBR: 1,\"1\",129,\"A\"\r\n"));
  EXPECT_TRUE(kEntryInLine.Matches("\r+CPBR: 1,\"1\",129,\"A\"\r\n"));
  // The echo of a command that asks for entries is not itself an entry, although it shares the
  // prefix.
  EXPECT_FALSE(kEntryInLine.Matches("+CPBR=1,10\r\n"));
}

// The one reply reader under the chunk's and the poll's policies, on replies
// of their shapes. `entries`: lines the chunk's caller takes (never finals);
// `lines`: the texts the reader handed over, the final line included.
TEST(ReadReply, ChunkAndPollShapedReplies) {
  using E = TExchangeEnd;
  enum Shape { Chunk, Poll };
  struct Part {
    std::uint64_t delayMs;
    std::string bytes;
  };
  struct Row {
    const char* name;
    Shape shape;
    std::vector<Part> phone;
    E end;
    bool cut;
    // Blank lines count in lines: a blank, two entries, a blank and OK make 5. A cut line is not
    // handed over at all, so those rows expect 0.
    int entries, lines;
    std::uint64_t minMs, maxMs;  // elapsed virtual time from the send
  };
  const std::string entry1 = "+CPBR: 1,\"+79990000001\",145,\"OK\"\r\n";
  const std::string entry2 = "+CPBR: 2,\"+79990000002\",145,\"ERROR\"\r\n";
  const std::string longLine(kMaxLineLength + 10, 'x');
  // Entries every 450 ms up to 29.7 s, then OK 30.15 s after the send.
  std::vector<Part> talker(66, Part{450, entry1});
  talker.push_back({450, "OK\r\n"});
  // In the ring row neither the blank line nor RING counts as a beginning; otherwise the reply
  // would end in the 2000 ms gap before the entry. The talker row ends no earlier than 30150 ms
  // because the read under way when the limit passes lasts until the next byte, and its OK is
  // never handed over.
  const Row rows[] = {
      {"chunk: entries whose names read as finals, then OK", Chunk,
       {{20, "\r\n" + entry1 + entry2 + "\r\nOK\r\n"}}, E::Ok, false, 2, 5, 0, 100},
      {"chunk: a slow phone's first line within the exchange's wait", Chunk,
       {{2500, "\r\n" + entry1 + "\r\nOK\r\n"}}, E::Ok, false, 1, 4, 2500, 2600},
      {"chunk: a ring before the answer is no beginning", Chunk,
       {{10, "\r\nRING\r\n"}, {2000, "\r\n" + entry1 + "\r\nOK\r\n"}}, E::Ok, false, 1, 6, 2000,
       2100},
      {"chunk: once begun, the first silence ends it", Chunk,
       {{20, "\r\n" + entry1}, {2000, "\r\nOK\r\n"}}, E::Silence, false, 1, 2, 600, 700},
      {"chunk: no answer at all", Chunk, {}, E::Silence, false, 0, 0, 3000, 3600},
      {"chunk: an error line ends it", Chunk, {{20, "\r\n+CME ERROR: 22\r\n"}}, E::ErrorLine,
       false, 0, 2, 0, 100},
      {"chunk: a cut line ends it", Chunk, {{20, longLine}}, E::Silence, true, 0, 0, 0, 1000},
      {"chunk: a final line past the whole limit ends nothing", Chunk, talker, E::Silence, false,
       66, 66, 30150, 30200},
      {"poll: status lines then OK, every line seen", Poll,
       {{20, "\r\n+CPAS: 0\r\n\r\n+CSQ: 17,99\r\n\r\nOK\r\n"}}, E::Ok, false, 0, 6, 0, 100},
      {"poll: a ring report inside the reply is only a line", Poll,
       {{20, "\r\n+CPAS: 3\r\n+CRING: VOICE\r\n\r\nOK\r\n"}}, E::Ok, false, 0, 5, 0, 100},
      {"poll: NO CARRIER ends it", Poll, {{20, "\r\nNO CARRIER\r\n"}}, E::NoCarrier, false, 0,
       2, 0, 100},
      {"poll: silence ends it at once", Poll, {}, E::Silence, false, 0, 0, 600, 600},
      {"poll: silence after a line ends it", Poll, {{20, "\r\n+CPAS: 0\r\n"}, {1000, "OK\r\n"}},
       E::Silence, false, 0, 2, 600, 700},
      {"poll: a cut line ends it", Poll, {{20, longLine}}, E::Silence, true, 0, 0, 0, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Link l;
    l.peer.onCommand = [&row](const std::string&, fakes::ScriptedPeer& p) {
      for (const Part& part : row.phone) p.Send(part.bytes, part.delayMs);
    };
    ASSERT_TRUE(SendLine(l.port, "AT"));
    // Timed from after the send, because the scripted delays start when the phone receives the
    // command.
    const std::uint64_t sent = l.fp.clock.now;
    int entries = 0, lines = 0;
    const TReplyEnd end = ReadReply(
        l.port, row.shape == Chunk ? kChunkFinals : kPollFinals,
        row.shape == Chunk ? kChunkWait : kPollWait,
        [&](const std::string& text, std::optional<TExchangeEnd> final) {
          ++lines;
          // The callback gets the final verdict with the text. An entry must come without one,
          // even when the contact's name is OK or ERROR.
          if (kEntryInLine.Matches(text)) {
            EXPECT_FALSE(final) << text;
            ++entries;
          }
        });
    EXPECT_EQ(end.end, row.end);
    EXPECT_EQ(end.cut, row.cut);
    EXPECT_EQ(entries, row.entries);
    EXPECT_EQ(lines, row.lines);
    EXPECT_GE(l.fp.clock.now - sent, row.minMs);
    EXPECT_LE(l.fp.clock.now - sent, row.maxMs);
  }
}

// One definition of a ring report for every reader.
TEST(RingReport, WhatCountsAndWhere) {
  struct Row {
    std::string line;
    TRingKind kind;
    // What follows "+CRING: ", line end included, so a caller comparing types has to allow for the
    // CR and LF.
    std::string type;
    std::size_t at;
  };
  const Row rows[] = {
      {"RING\r\n", TRingKind::Ring, "", 0},
      {"+CRING: VOICE\r\n", TRingKind::Ring, "VOICE\r\n", 0},
      {"+CRING: UNKNOWN\r\n", TRingKind::Ring, "UNKNOWN\r\n", 0},
      {"+CRING: FAX\r\n", TRingKind::Ring, "FAX\r\n", 0},
      {"\x7F\x7F+CRING: VOICE\r\n", TRingKind::Ring, "VOICE\r\n", 2},  // after line noise
      {"+CLIP: \"+79990000001\",145\r\n", TRingKind::Caller, "", 0},
      {"\r+CLIP: \"1\",129\r\n", TRingKind::Caller, "", 1},
      {"+CPBR: 1,\"1\",129,\"+CLIP: me\"\r\n", TRingKind::None, "", 0},  // a contact's name
      {"+CPBR: 1,\"1\",129,\"+CRING: x\"\r\n", TRingKind::None, "", 0},
      {" RING\r\n", TRingKind::None, "", 0},
      {"OK\r\n", TRingKind::None, "", 0},
      {"", TRingKind::None, "", 0},
  };
  for (const Row& row : rows) {
    const TRingReport r = RingReportOf(row.line);
    EXPECT_EQ(r.kind, row.kind) << row.line;
    EXPECT_EQ(r.type, row.type) << row.line;
    // The offset has a meaning only when a report was found, so it is not checked for None.
    if (row.kind != TRingKind::None) EXPECT_EQ(r.at, row.at) << row.line;
    EXPECT_EQ(IsRingReport(row.line), row.kind != TRingKind::None) << row.line;
  }
}

TEST(SendLine, ExactBytesAndDemo) {
  Link l;
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  EXPECT_TRUE(SendLine(l.port, "AT+CPAS;+CLCC"));
  EXPECT_EQ(l.fp.serial.written, "AT+CPAS;+CLCC\r\n");
  l.port.Close();

  Link d;
  // The first argument of Open selects demo mode and the second the log. In demo mode a send
  // succeeds without touching the device, which is why failing writes change nothing below.
  ASSERT_TRUE(d.port.Open(true, false, "COM1"));
  EXPECT_TRUE(SendLine(d.port, "ATZ"));
  EXPECT_EQ(d.fp.serial.written, "");
  d.fp.serial.failWrites = true;
  EXPECT_TRUE(SendLine(d.port, "ATZ"));
}

TEST(SendLine, AWriteCutShortIsAFailedSend) {
  // The write time-out takes what went out so far, and reports success.
  for (std::uint32_t limit : {0u, 1u, 12u}) {
    SCOPED_TRACE(limit);
    Link l;
    ASSERT_TRUE(l.port.Open(false, false, "COM1"));
    l.fp.serial.writeLimit = limit;
    EXPECT_FALSE(SendLine(l.port, "ATD+79161234567;"));
    EXPECT_EQ(l.fp.serial.written, std::string("ATD+79161234567;").substr(0, limit))
        << "no line end after a cut command";
    std::string reply;
    l.fp.serial.writeLimit = 0;
    EXPECT_EQ(Exchange(l.port, "ATH", reply), TExchangeEnd::SendFailed);
  }
}

// The reset alone decides the result. If it fails, the other two commands are not sent; if it
// succeeds, all three go out, and a refusal of either later one is ignored.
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
  // Demo mode skips the writing but still reads replies. One unprompted OK satisfies the reset,
  // and the silence after it does no harm because the later commands do not count.
  l.peer.Send("\r\nOK\r\n", 50);
  EXPECT_TRUE(InitPhone(l.port));
  EXPECT_EQ(l.fp.serial.written, "");
  Link silent;
  ASSERT_TRUE(silent.port.Open(true, false, "COM1"));
  EXPECT_FALSE(InitPhone(silent.port));
}

// The log is written beside the executable, so the link is given a path inside a temporary
// directory. It is declared last and so destroyed first, before the directory object.
class TransportLog : public ::testing::Test {
 protected:
  void SetUp() override { link = std::make_unique<Link>(dir + "/ZEPT.exe"); }
  std::string LogPath() const { return dir + "/hardware.log"; }
  std::string LogText() const {
    // Binary mode keeps CR and LF as they are on disk, since the tests compare the line ends
    // exactly.
    std::ifstream f(LogPath(), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fakes::TempDir tmp{"log"};
  const std::string dir = tmp.str();
  std::unique_ptr<Link> link;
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
  // A received line keeps its CR, its LF becomes CR LF, and the record adds its own line end:
  // "OK\r\n" is stored as "OK\r\r\n\r\n". Blank lines from the phone get records too.
  EXPECT_EQ(LogText(), s + "ZEPT-info start ZEPT " ZEPT_PROJECT_VERSION ", port COM1 opened as COM1, "
                           "115200 baud, 8 data bits, no parity, 1 stop bit\r\n" +
                           s + "AT-out AT+CPAS\r\n" + s + "\r\r\n\r\n" + s + "+CPAS: 0\r\r\n\r\n" +
                           s + "\r\r\n\r\n" + s + "OK\r\r\n\r\n");
}

TEST_F(TransportLog, DemoLogsReceivedLinesOnly) {
  Link& l = *link;
  ASSERT_TRUE(l.port.Open(true, true, "COM1"));
  l.peer.Send("OK\r\n", 10);
  std::string reply;
  EXPECT_TRUE(Transact(l.port, "ATZ", reply));
  // Neither a start record nor an AT-out record appears, since no device was opened and nothing
  // was sent.
  EXPECT_EQ(LogText(), "26.04.2010 14:03:07 OK\r\r\n\r\n");
}

// Failed opens name the port, the system's code and its text; the same
// failure again within a minute is counted, not written.
TEST_F(TransportLog, FailedOpensWithTheSystemsTextAndNoFlood) {
  Link& l = *link;
  l.fp.serial.portName = "\\\\.\\COM12";  // as COM10 and above are opened
  const std::string s = "26.04.2010 14:03:07 ";
  EXPECT_FALSE(l.port.Open(false, true, "COM3"));
  // These 50 failures span 5000 ms, inside the interval, so they are only counted. The next
  // failure comes after the interval and its record carries the count of 50. The written time
  // stays 14:03:07 throughout because the fake's calendar time does not follow clock.now.
  for (int i = 0; i < 50; ++i) {
    l.fp.clock.now += 100;
    EXPECT_FALSE(l.port.Open(false, true, "COM3"));
  }
  l.fp.clock.now += kOpenFailureLogInterval;
  EXPECT_FALSE(l.port.Open(false, true, "COM3"));
  // Another port with another error is not a repeat, so its record is written at once.
  l.fp.serial.busy = true;
  EXPECT_FALSE(l.port.Open(false, true, "COM12"));
  l.fp.serial.busy = false;
  ASSERT_TRUE(l.port.Open(false, true, "COM12"));
  l.port.Close();
  ASSERT_TRUE(l.port.Open(false, true, "COM12"));  // the same device: no second start record
  const std::string missing = "open COM3 failed: error 2: The system cannot find the file specified.";
  EXPECT_EQ(LogText(),
            s + "ZEPT-info " + missing + "\r\n" +
            s + "ZEPT-info " + missing + " (50 more since the last record)\r\n" +
            s + "ZEPT-info open COM12 failed: error 5: Access is denied. (next attempt in 1 s)\r\n" +
            s + "ZEPT-info start ZEPT " ZEPT_PROJECT_VERSION ", port COM12 opened as \\\\.\\COM12, "
                "115200 baud, 8 data bits, no parity, 1 stop bit\r\n");
}

// A vanished Bluetooth port opens, then fails its settings: the record says
// what that means, and a cut command says how much went out.
TEST_F(TransportLog, VanishedPortAndCutCommandAreNamed) {
  Link& l = *link;
  l.fp.serial.failGetState = true;
  l.fp.serial.settingsError = 1;
  EXPECT_FALSE(l.port.Open(false, true, "COM1"));
  l.fp.serial.failGetState = false;
  ASSERT_TRUE(l.port.Open(false, true, "COM1"));
  // The command is 13 characters long, so the count in the record leaves out the line end.
  l.fp.serial.writeLimit = 4;
  EXPECT_FALSE(SendLine(l.port, "AT+CPAS;+CLCC"));
  const std::string text = LogText();
  EXPECT_NE(text.find("ZEPT-info open COM1 failed: error 1 (the port is not there)\r\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("ZEPT-info write cut: 4 of 13 bytes went out\r\n"), std::string::npos)
      << text;
}

TEST_F(TransportLog, OffTouchesNoFile) {
  Link& l = *link;
  l.AnswerAll("\r\nOK\r\n");
  ASSERT_TRUE(l.port.Open(false, false, "COM1"));
  std::string reply;
  EXPECT_TRUE(Transact(l.port, "ATZ", reply));
  // With logging off the file is not even created, which an empty log text alone could not show.
  EXPECT_FALSE(std::ifstream(LogPath()).good());
}

}  // namespace
}  // namespace zept
