#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "monitor/PollPhone.h"
#include "monitor/ReadThread.h"
#include "monitor/StatusReplies.h"

namespace zept {
namespace {

const char kLong[] = "AT+CPAS;+CLCC;+CBC;+CSQ";
const char kShort[] = "AT+CPAS;+CLCC";

bool NoContacts(TReadThread&) { return true; }

// A thread with an open port on the fake phone; each test polls it by hand.
class Poll : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.serial.SetPeer(&peer);
    t = std::make_unique<TReadThread>(fp.Get(), true, NoContacts);
    ASSERT_TRUE(t->FPort.Open(false, false, "COM1"));
    t->FPollCounter = 0;
  }

  // Every command line gets this answer, 10 ms later.
  void Answer(const std::string& reply) {
    peer.onCommand = [reply](const std::string&, fakes::ScriptedPeer& p) { p.Send(reply, 10); };
  }
  // Queues an unasked line, on the line at once.
  void Unasked(const std::string& line) { peer.Send(line); }

  std::uint32_t Now() const { return static_cast<std::uint32_t>(fp.clock.now); }

  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  std::unique_ptr<TReadThread> t;
};

// Sentinels, so that a field a line must not touch shows it.
void Preset(TReadThread& t) {
  t.FActivity = 77;
  t.FState = 9;
  t.FSignal = 77;
  t.FBattery = 77;
  t.FNumber = "old";
}

struct LineCase {
  const char* line;
  bool unasked;    // arrives before the cycle's query instead of in its reply
  bool ringSeen;   // ring flag (fresh) before the cycle
  std::int32_t activity;
  int state;
  std::int32_t signal;
  std::int32_t battery;
  const char* number;
};

TEST_F(Poll, LinesSetFields) {
  const LineCase cases[] = {
      // line                                      unasked ring act st sig bat number
      {"+CPAS: 4", false, false, 4, 4, 77, 77, "old"},
      {"+CPAS: 0", false, false, 0, 0, 77, 77, "old"},
      {"+CPAS: 0", false, true, 0, 9, 77, 77, "old"},
      {"+CPAS: 1", false, false, 1, 3, 77, 77, "old"},
      {"+CPAS: 2", false, false, 2, 2, 77, 77, "old"},
      {"+CPAS: 5", false, false, 5, 5, 77, 77, "old"},
      {"+CPAS: 12", false, false, 1, 3, 77, 77, "old"},  // two characters only
      {"+CPAS: x", false, false, -1, 255, 77, 77, "old"},
      {"+CPAS:", false, false, -1, 255, 77, 77, "old"},
      {"+CSQ: 17,99", false, false, 77, 9, 17, 77, "old"},
      {"+CSQ: 5,99", false, false, 77, 9, 5, 77, "old"},
      {"+CSQ: 99,99", false, false, 77, 9, 99, 77, "old"},
      {"+CSQ: 23", false, false, 77, 9, 23, 77, "old"},  // no comma: to the line end
      {"+CSQ: 0x1F,99", false, false, 77, 9, 31, 77, "old"},
      {"+CSQ: -5,99", false, false, 77, 9, -5, 77, "old"},
      {"+CSQ: 4294967296,99", false, false, 77, 9, 0, 77, "old"},  // out of range
      {"+CSQ: ,99", false, false, 77, 9, 0, 77, "old"},
      {"+CBC: 0,80", false, false, 77, 9, 77, 80, "old"},
      {"+CBC: 0,100", false, false, 77, 9, 77, 100, "old"},
      {"+CBC: 0,8", false, false, 77, 9, 77, 8, "old"},
      {"+CBC: 0,$1F", false, false, 77, 9, 77, 31, "old"},
      {"+CBC: 80", false, false, 77, 9, 77, 0, "old"},  // no comma: "+CB"
      {"+CLCC: 1,1,4,0,0,\"81234567890\",129", false, false, 77, 6, 77, 77, "81234567890"},
      {"+CLCC: 1,0,0,0,0,\"+71234567890\",145", false, false, 77, 4, 77, 77, "+71234567890"},
      {"+CLCC: 2,0,2,0,0,\"112\",129", false, false, 77, 3, 77, 77, "112"},
      {"+CLCC: 1,0,3,0,0,\"112\",129", false, false, 77, 6, 77, 77, "112"},
      {"+CLCC: 1,0,1,0,0,\"112\",129", false, false, 77, 4, 77, 77, "112"},
      {"+CLCC: 1,0,9,0,0,\"112\",129", false, false, 77, 4, 77, 77, "112"},
      {"+CLCC: x,0,4,0,0,\"112\",129", false, false, 77, 9, 77, 77, "old"},
      // No number item (withheld, or not yet known): the number from +CLIP stays.
      {"+CLCC: 1,1,4,0,0", false, false, 77, 6, 77, 77, "old"},
      {"+CLCC: 1,1,4,0,0,\"\",128", false, false, 77, 6, 77, 77, ""},
      {"+CLIP: \"81234567890\",129", true, true, 77, 6, 77, 77, "81234567890"},
      {"+CLIP: \"+71234567890\",145", true, true, 77, 6, 77, 77, "+71234567890"},
      {"+CLIP: \"112\",129", true, true, 77, 6, 77, 77, "112"},
      {"+CLIP: \"112", true, true, 77, 6, 77, 77, "112"},  // no closing quote
      {"+CLIP: \"81234567890\",129", true, false, 77, 9, 77, 77, "old"},
      // Reports inside a reply match no rule.
      {"+CRING: UNKNOWN", false, false, 77, 9, 77, 77, "old"},
      {"+CLIP: \"112\",129", false, true, 77, 9, 77, 77, "old"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(std::string(c.line) + (c.unasked ? " (unasked)" : "") +
                 (c.ringSeen ? " (ringing)" : ""));
    Preset(*t);
    t->FRingSeen = c.ringSeen;
    t->FRingTick = Now();
    const std::string line = std::string(c.line) + "\r\n";
    if (c.unasked) {
      Answer("");
      Unasked(line);
    } else {
      Answer("\r\n" + line + "\r\nOK\r\n");
    }
    EXPECT_EQ(PollPhone(*t), kLinkDone);
    EXPECT_EQ(t->FActivity, c.activity);
    EXPECT_EQ(t->FState, c.state);
    EXPECT_EQ(t->FSignal, c.signal);
    EXPECT_EQ(t->FBattery, c.battery);
    EXPECT_EQ(t->FNumber, c.number);
    EXPECT_EQ(t->FRingSeen, c.ringSeen);
  }
}

struct CallCase {
  const char* line;
  bool ok;
  std::int32_t id;
  bool dir;
  int stat;
  std::int32_t mode;
  bool mpty;
  const char* number;
  std::int32_t type;
};

TEST(ParseCallLine, Variants) {
  const CallCase cases[] = {
      {"+CLCC: 1,1,4,0,0,\"81234567890\",129\r\n", true, 1, true, 4, 0, false, "81234567890", 129},
      {"+CLCC: 1,0,0,0,0,\"+71234567890\",145\r\n", true, 1, false, 0, 0, false, "+71234567890",
       145},
      // Alpha field after the type (phones that know the caller's name).
      {"+CLCC: 2,1,4,0,1,\"812\",129,\"Ivan\"\r\n", true, 2, true, 4, 0, true, "812", 129},
      // Blanks after the separators and before the line end.
      {"+CLCC: 1, 1, 4, 0, 0, \"812\", 129 \r\n", true, 1, true, 4, 0, false, "812", 129},
      // Blanks separate like commas, so an unquoted number with a space splits.
      {"+CLCC: 1,1,4,0,0,8 123,129\r\n", true, 1, true, 4, 0, false, "8", 123},
      {"+CLCC: 1,1,4,0,0,\"a\"\"b\",129\r\n", true, 1, true, 4, 0, false, "a\"b", 129},
      {"+CLCC: 1,0,3,0,0,\"\",128\r\n", true, 1, false, 3, 0, false, "", 128},
      {"+CLCC: 1,1,260,-1,2,\"1\",0x91\r\n", true, 1, true, 4, -1, true, "1", 145},
      // Short lines: the missing members keep their defaults.
      {"+CLCC: 1,1,4,0,0\r\n", true, 1, true, 4, 0, false, "", -1},
      {"+CLCC: 1,1,4,0,0,\r\n", true, 1, true, 4, 0, false, "", -1},
      {"+CLCC: 3\r\n", true, 3, false, 255, -1, true, "", -1},
      {"+CLCC:\r\n", false, -1, false, 255, -1, true, "", -1},
      {"", false, -1, false, 255, -1, true, "", -1},
      // Garbage in place of numbers.
      {"+CLCC: x,y,z,m,p,\"5\",t\r\n", false, -1, false, 255, -1, true, "5", -1},
      {"+CLCC: 1,2,3\"\r\n", true, 1, true, 255, -1, true, "", -1},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.line);
    TCall call;
    call.number = "stale";
    EXPECT_EQ(ParseCallLine(call, c.line), c.ok);
    EXPECT_EQ(call.id, c.id);
    EXPECT_EQ(call.dir, c.dir);
    EXPECT_EQ(call.stat, c.stat);
    EXPECT_EQ(call.mode, c.mode);
    EXPECT_EQ(call.mpty, c.mpty);
    EXPECT_EQ(call.number, c.number);
    EXPECT_EQ(call.type, c.type);
  }
}

TEST_F(Poll, LongQueryFirstThenEveryEleventh) {
  Answer("\r\nOK\r\n");
  std::vector<std::string> expected;
  for (int i = 0; i < 23; ++i) {
    ASSERT_EQ(PollPhone(*t), kLinkDone);
    expected.push_back(i % 11 == 0 ? kLong : kShort);
    if (i == 4) {
      // Neither a command nor a report moves the counter.
      t->FCommand = 2;
      t->FHangupCmd = "ATH";
      ASSERT_EQ(PollPhone(*t), kLinkDone);
      expected.push_back("ATH");
      Unasked("+CRING: UNKNOWN\r\n");
      ASSERT_EQ(PollPhone(*t), kLinkDone);
    }
  }
  EXPECT_EQ(peer.commands, expected);
}

TEST_F(Poll, QuietPhoneLongReply) {
  t->FNumber = "812";
  t->FState = 6;
  Answer("\r\n+CPAS: 0\r\n\r\n+CLCC: \r\n\r\n+CBC: 0,80\r\n\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(fp.serial.written, std::string(kLong) + "\r\n");
  EXPECT_EQ(t->FActivity, 0);
  EXPECT_EQ(t->FState, 0);
  EXPECT_EQ(t->FBattery, 80);
  EXPECT_EQ(t->FSignal, 17);
  EXPECT_EQ(t->FNumber, "812");
}

TEST_F(Poll, LaterLineOverridesAndSilenceEndsReply) {
  // The phone falls silent after the activity line: no final line, the
  // cycle still completes.
  Answer("\r\n+CPAS: 3\r\n");
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(t->FState, 3);
  Answer("\r\n+CPAS: 3\r\n+CLCC: 1,1,4,0,0,\"81234567890\",129\r\n\r\nOK\r\n");
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(t->FState, 6);
  EXPECT_EQ(t->FNumber, "81234567890");
  // With two calls the last line decides.
  Answer("+CLCC: 1,0,1,0,0,\"111\",129\r\n+CLCC: 2,1,4,0,0,\"222\",129\r\nOK\r\n");
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(t->FState, 6);
  EXPECT_EQ(t->FNumber, "222");
  EXPECT_EQ(t->FCall.id, 2);
}

TEST_F(Poll, SilentReplyDoesNotRunReportStep) {
  // A fragment left by the quiet first read is examined only after a reply
  // that ends on a final line.
  Answer("\r\n+CPAS: 0\r\n");
  peer.Send("+CRING: UNKNOWN");
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_FALSE(t->FRingSeen);
  Answer("\r\n+CPAS: 0\r\nOK\r\n");
  peer.Send("+CRING: UNKNOWN");
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_TRUE(t->FRingSeen);
  EXPECT_EQ(t->FState, 6);
}

TEST_F(Poll, RingWindowBoundary) {
  // The window is measured on the wrapping 32-bit tick.
  for (std::uint64_t start : {std::uint64_t{5000}, std::uint64_t{0xFFFFFFFFu - 2000}}) {
    SCOPED_TRACE(start);
    fp.clock.now = start;
    t->FState = 0;
    t->FNumber.clear();
    Unasked("+CRING: UNKNOWN\r\n");
    ASSERT_EQ(PollPhone(*t), kLinkDone);
    EXPECT_TRUE(t->FRingSeen);
    EXPECT_EQ(t->FRingTick, static_cast<std::uint32_t>(start));
    EXPECT_EQ(t->FState, 6);

    fp.clock.now = start + 5000;  // exactly 5000 ms: still ringing
    Unasked("+CLIP: \"81234567890\",129\r\n");
    ASSERT_EQ(PollPhone(*t), kLinkDone);
    EXPECT_TRUE(t->FRingSeen);
    EXPECT_EQ(t->FNumber, "81234567890");

    Answer("\r\n+CPAS: 0\r\n\r\nOK\r\n");  // a quiet cycle still shows the ring
    fp.clock.now = start + 4000;
    ASSERT_EQ(PollPhone(*t), kLinkDone);
    EXPECT_EQ(t->FState, 6);
    EXPECT_TRUE(t->FRingSeen);

    fp.clock.now = start + 5001;
    Unasked("\r\n");
    ASSERT_EQ(PollPhone(*t), kLinkDone);
    EXPECT_FALSE(t->FRingSeen);
    EXPECT_EQ(t->FRingTick, 0u);

    Unasked("+CLIP: \"999\",129\r\n");
    ASSERT_EQ(PollPhone(*t), kLinkDone);
    EXPECT_EQ(t->FNumber, "81234567890");
    EXPECT_EQ(t->FState, 6);
    ASSERT_EQ(PollPhone(*t), kLinkDone);  // +CPAS: 0 now means ready
    EXPECT_EQ(t->FState, 0);
  }
}

TEST_F(Poll, VoiceRingActsLikeUnknownRing) {
  Unasked("+CRING: VOICE\r\n");
  ASSERT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_TRUE(t->FRingSeen);
  EXPECT_EQ(t->FState, 6);
  Unasked("+CLIP: \"+71234567890\",145\r\n");
  ASSERT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(t->FNumber, "+71234567890");
}

struct CommandCase {
  std::uint8_t command;
  std::uint8_t stateBefore;
  const char* phoneSays;
  const char* written;
  std::uint8_t stateAfter;
};

TEST_F(Poll, CommandsGoOutOnceOnAQuietCycle) {
  const CommandCase cases[] = {
      {1, 6, "\r\nOK\r\n", "ATA\r\n", 6},
      {1, 0, "\r\nOK\r\n", "", 0},  // answer only while ringing; dropped
      {1, 4, "\r\nOK\r\n", "", 4},
      {2, 4, "\r\nOK\r\n", "ATH\r\n", 4},
      {2, 0, "\r\nERROR\r\n", "ATH\r\n", 0},
      {3, 0, "\r\nOK\r\n", "ATD81234567890;\r\n", 3},
      {3, 4, "\r\nERROR\r\n", "ATD81234567890;\r\n", 3},
      {3, 0, "", "ATD81234567890;\r\n", 3},  // no answer at all
      {9, 0, "\r\nOK\r\n", "", 0},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(int{c.command});
    SCOPED_TRACE(int{c.stateBefore});
    t->FAnswerCmd = "ATA";
    t->FHangupCmd = "ATH";
    t->FDialCmd = "ATD";
    t->FOrderNumber = "81234567890";
    t->FState = c.stateBefore;
    t->FCommand = c.command;
    Answer(c.phoneSays);
    // A report first: the command waits.
    Unasked("+CSQ: 3,99\r\n");
    fp.serial.written.clear();
    ASSERT_EQ(PollPhone(*t), kLinkDone);
    EXPECT_EQ(fp.serial.written, "");
    EXPECT_EQ(t->FCommand, c.command);

    const std::int32_t counter = t->FPollCounter;
    EXPECT_EQ(PollPhone(*t), kLinkDone);
    EXPECT_EQ(fp.serial.written, c.written);
    EXPECT_EQ(t->FCommand, 0);
    EXPECT_EQ(t->FState, c.stateAfter);
    EXPECT_EQ(t->FPollCounter, counter);
  }
}

TEST_F(Poll, OkInsideQuotedNameEndsReply) {
  t->FSignal = 7;
  Answer("\r\n+CPAS: 4\r\n+CLCC: 1,0,0,0,0,\"+7123\",145,\"BROOKS\"\r\n+CSQ: 17,99\r\nOK\r\n");
  ASSERT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(t->FState, 4);
  EXPECT_EQ(t->FNumber, "+7123");
  Answer("");
  // The rest of that reply comes in as unasked lines, one per cycle, and
  // sets nothing.
  ASSERT_EQ(PollPhone(*t), kLinkDone);
  ASSERT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(peer.commands.size(), 1u);
  EXPECT_EQ(t->FSignal, 7);
  ASSERT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(peer.commands.size(), 2u);
}

TEST_F(Poll, NoCarrierEndsReplyWithoutState) {
  t->FState = 4;
  t->FActivity = 77;
  Answer("\r\nNO CARRIER\r\n+CPAS: 0\r\nOK\r\n");
  ASSERT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(t->FState, 4);
  EXPECT_EQ(t->FActivity, 77);
}

// Plays `reply` after the first command, then the link drops.
class DroppingPeer : public SerialPeer {
 public:
  explicit DroppingPeer(std::string reply) : reply_(std::move(reply)) {}
  void FromHost(const std::string&, std::uint64_t) override { asked_ = true; }
  bool NextByte(std::uint64_t now, std::uint64_t, unsigned char& byte,
                std::uint64_t& at) override {
    if (!asked_ || pos_ >= reply_.size()) return false;
    byte = static_cast<unsigned char>(reply_[pos_++]);
    at = now;
    return true;
  }
  bool LinkUp(std::uint64_t) override { return !asked_ || pos_ < reply_.size(); }

 private:
  std::string reply_;
  std::size_t pos_ = 0;
  bool asked_ = false;
};

TEST_F(Poll, Failures) {
  // The first read fails: nothing changes.
  {
    DroppingPeer gone("");
    fp.serial.SetPeer(&gone);
    gone.FromHost("", 0);
    Preset(*t);
    EXPECT_EQ(PollPhone(*t), kLinkReadFailed);
    EXPECT_EQ(t->FState, 9);
    EXPECT_EQ(fp.serial.written, "");
  }
  // A read fails inside the reply: the lines before it count.
  {
    DroppingPeer drops("\r\n+CPAS: 4\r\n");
    fp.serial.SetPeer(&drops);
    Preset(*t);
    EXPECT_EQ(PollPhone(*t), kLinkReadFailed);
    EXPECT_EQ(t->FState, 4);
  }
  // The query cannot be written: the counter has moved all the same.
  fp.serial.SetPeer(&peer);
  t->FPollCounter = 0;
  fp.serial.failWrites = true;
  EXPECT_EQ(PollPhone(*t), kLinkSendFailed);
  EXPECT_EQ(t->FPollCounter, 1);
}

}  // namespace
}  // namespace zept
