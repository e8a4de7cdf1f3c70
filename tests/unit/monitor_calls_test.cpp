/*
 * Plays scripted phone replies to the monitor thread and checks which call the window shows and
 * which commands go back out. Each test sets the fixture's reply strings, runs a poll cycle so
 * that the window state reflects them, notes how many commands were sent, passes a host command
 * and runs a second cycle. Only the lines sent after that mark are compared. The scripted phone
 * does not react to commands: its call list stays as it is until the test assigns another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TempDir.h"
#include "app/Unit1.h"
#include "contacts/CallerId.h"
#include "monitor/CallList.h"
#include "monitor/PollPhone.h"
#include "monitor/ReadThread.h"
#include "window_thread.h"

namespace zept {
namespace {

const char kAnna[] = "+79990000001";
const char kBoris[] = "+79990000002";
const char kVera[] = "+79990000003";

// Reports the contacts phase as done without reading anything, so no phonebook commands mix with
// the call commands under test.
bool NoContacts(TReadThread&) { return true; }

// Only the id, the state and the number vary. Clcc(2, 5, kBoris) gives +CLCC:
// 2,0,5,0,0,"+79990000002",145, where 5 is a waiting call; 0 is active, 1 held, 2 dialling and 4
// incoming. The closing line break lets several calls be joined with a plus sign.
std::string Clcc(int id, int stat, const char* number) {
  return "+CLCC: " + std::to_string(id) + ",0," + std::to_string(stat) + ",0,0,\"" + number +
         "\",145\r\n";
}

// A phone whose call list is `calls`; +CHLD and +VTS answered with `chld`
// and `vts`; every other command with OK.
class Calls : public testing::WindowThreadTest {
 protected:
  void SetUp() override {
    fp.exePath = tmp.MakeProgramFolder();
    fp.serial.SetPeer(&peer);
    Build(fp.Get(), NoContacts);
    // Caller names are looked up in the window's phonebook, which is filled by hand because the
    // contacts phase reads nothing here.
    for (const auto& [number, name] :
         {std::pair{kAnna, "Anna"}, std::pair{kBoris, "Boris"}, std::pair{kVera, "Vera"}})
      form->FPhonebook.Items.Add(name) = {number, name};
    peer.onCommand = [this](const std::string& cmd, fakes::ScriptedPeer& p) {
      // Any call at all is reported as activity 4, even one that only rings, so the ringing state
      // the tests expect has to come from the list lines in the same reply.
      if (cmd.rfind("AT+CPAS", 0) == 0)
        p.Send("\r\n+CPAS: " + std::string(calls.empty() ? "0" : "4") + "\r\n" + calls + "\r\nOK\r\n", 10);
      else if (cmd.rfind("AT+CHLD", 0) == 0)
        p.Send(chld, 10);
      else if (cmd.rfind("AT+VTS", 0) == 0)
        p.Send(NextToneAnswer(), 10);
      else
        p.Send("\r\nOK\r\n", 10);
    };
    ASSERT_TRUE(t->FPort.Open(false, true, "COM1"));
    t->FPollCounter = 5;
    ASSERT_TRUE(t->SyncState());  // the command texts
  }
  void TearDown() override {
    // Closed while the platform and the peer still exist: as members of this class they are
    // destroyed before anything the base class holds.
    t->FPort.Close();
    WindowThreadTest::TearDown();
  }

  // One poll cycle with its hand-over, as the loop runs them.
  void Cycle() {
    // A failed ASSERT leaves only this helper; the calling test goes on to its next line.
    ASSERT_EQ(PollPhone(*t), kLinkDone);
    ASSERT_TRUE(t->SyncState());
  }
  // The lines sent since `from`, status queries left out.
  std::vector<std::string> Sent(std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < peer.commands.size(); ++i)
      if (peer.commands[i].rfind("AT+CPAS", 0) != 0) out.push_back(peer.commands[i]);
    return out;
  }
  // The phone's answers to the tones in turn, then OK.
  std::string NextToneAnswer() {
    if (vts.empty()) return "\r\nOK\r\n";
    // Copied before the erase, which would leave a reference to the front element dangling.
    const std::string a = vts.front();
    vts.erase(vts.begin());
    return a;
  }
  std::string Log() const {
    // A log that does not exist yet reads as an empty string. Binary mode keeps the size usable as
    // an offset into a later, longer read.
    std::ifstream f(ExtractFileDir(fp.exePath) + kPathDelim + "hardware.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  fakes::TempDir tmp{"calls"};
  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  // The call lines put into the next status reply; empty means the phone has no call.
  std::string calls;
  std::string chld = "\r\nOK\r\n";
  std::vector<std::string> vts;
};

// Over the call lists: the call shown, the caller named, and what ANSWER
// and CANCEL put on the wire.
TEST_F(Calls, TheCallShownAndTheCommandsByTheCallList) {
  struct Row {
    const char* what;
    std::string list;
    int state;
    const char* caller;
    const char* answer;  // "" nothing sent
    const char* cancel;
  };
  // A waiting or incoming call is shown before an active or dialling one, wherever it stands in
  // the list, and these before a held one; of two held calls the first is shown. CANCEL sends ATH
  // for a lone ringing or active call, AT+CHLD=1 for an active or dialling call beside a held one,
  // and AT+CHLD=0 in the other rows.
  const Row rows[] = {
      {"one ringing", Clcc(1, 4, kAnna), 6, "Anna", "ATA", "ATH"},
      {"one active", Clcc(1, 0, kAnna), 4, "Anna", "", "ATH"},
      {"active + waiting", Clcc(1, 0, kAnna) + Clcc(2, 5, kBoris), 6, "Boris", "AT+CHLD=2",
       "AT+CHLD=0"},
      {"waiting listed first", Clcc(2, 5, kBoris) + Clcc(1, 0, kAnna), 6, "Boris", "AT+CHLD=2",
       "AT+CHLD=0"},
      {"active + held", Clcc(1, 1, kAnna) + Clcc(2, 0, kBoris), 4, "Boris", "AT+CHLD=2",
       "AT+CHLD=1"},
      {"held only", Clcc(1, 1, kAnna), 4, "Anna", "AT+CHLD=2", "AT+CHLD=0"},
      {"two held", Clcc(1, 1, kAnna) + Clcc(2, 1, kBoris), 4, "Anna", "AT+CHLD=2", "AT+CHLD=0"},
      {"active + waiting + held",
       Clcc(1, 1, kAnna) + Clcc(2, 0, kBoris) + Clcc(3, 5, kVera), 6, "Vera", "AT+CHLD=2",
       "AT+CHLD=0"},
      {"dialling + held", Clcc(1, 1, kAnna) + Clcc(2, 2, kVera), 3, "Vera", "AT+CHLD=2",
       "AT+CHLD=1"},
      {"held + incoming", Clcc(1, 1, kAnna) + Clcc(2, 4, kBoris), 6, "Boris", "AT+CHLD=2",
       "AT+CHLD=0"},
  };
  for (const Row& row : rows) {
    for (const char* command : {"ANSWER", "CANCEL"}) {
      SCOPED_TRACE(std::string(row.what) + " " + command);
      calls = row.list;
      Cycle();
      EXPECT_EQ(form->FState, row.state);
      EXPECT_EQ(FindName(*form, NumberTail(form->FNumber)), row.caller);
      EXPECT_EQ(form->FCalls.size(), static_cast<std::size_t>(std::count(row.list.begin(), row.list.end(), '\n')));
      // Taken after the first cycle, so that only what the host command causes is compared.
      const std::size_t before = peer.commands.size();
      Host(command);
      Cycle();
      // Comparing with a std::string compares the text; two char pointers would compare addresses.
      const char* want = command == std::string("ANSWER") ? row.answer : row.cancel;
      EXPECT_EQ(Sent(before), *want ? std::vector<std::string>{want} : std::vector<std::string>{});
    }
  }
}

// A phone without +CHLD: the configured command follows the error at once,
// and the log says why.
TEST_F(Calls, ARefusedHoldCommandFallsBackToTheConfiguredOne) {
  chld = "\r\n+CME ERROR: 3\r\n";
  for (const char* command : {"ANSWER", "CANCEL"}) {
    SCOPED_TRACE(command);
    calls = Clcc(1, 0, kAnna) + Clcc(2, 5, kBoris);
    Cycle();
    const std::size_t before = peer.commands.size();
    Host(command);
    Cycle();
    // Both lines must go out within the one cycle after the host command, in this order.
    const std::vector<std::string> want = {command == std::string("ANSWER") ? "AT+CHLD=2" : "AT+CHLD=0",
                                           command == std::string("ANSWER") ? "ATA" : "ATH"};
    EXPECT_EQ(Sent(before), want);
  }
  EXPECT_NE(Log().find("ZEPT-info AT+CHLD=2 refused: the configured command instead"), std::string::npos)
      << Log();
}

TEST_F(Calls, TonesOnePerFinalAnswerOnlyInAnActiveCall) {
  struct Row {
    const char* what;
    std::string list;
    const char* text;
    std::vector<std::string> vts;
    std::vector<std::string> sent;
    bool logged;
  };
  // The prefix is accepted in either case. A text is taken whole or not at all: DTMF1E does not
  // even send the 1. In the error row the second of three tones is refused, so tone 3 is the "1
  // more not sent".
  const Row rows[] = {
      {"active call", Clcc(1, 0, kAnna), "dtmf12#", {},
       {"AT+VTS=1", "AT+VTS=2", "AT+VTS=#"}, false},
      {"active beside a waiting call", Clcc(1, 0, kAnna) + Clcc(2, 5, kBoris), "DTMF*A", {},
       {"AT+VTS=*", "AT+VTS=A"}, false},
      {"an error drops the rest", Clcc(1, 0, kAnna), "DTMF123", {"\r\nOK\r\n", "\r\n+CME ERROR: 4\r\n"},
       {"AT+VTS=1", "AT+VTS=2"}, true},
      {"no active call", Clcc(1, 4, kAnna), "DTMF1", {}, {}, false},
      {"held only", Clcc(1, 1, kAnna), "DTMF1", {}, {}, false},
      {"no call", "", "DTMF1", {}, {}, false},
      {"no tone", Clcc(1, 0, kAnna), "DTMF", {}, {}, false},
      {"a letter that is no tone", Clcc(1, 0, kAnna), "DTMF1E", {}, {}, false},
      {"33 tones", Clcc(1, 0, kAnna), "DTMF123456789012345678901234567890123", {}, {}, false},
      {"a command behind", Clcc(1, 0, kAnna), "DTMF1;+CHUP", {}, {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    calls = row.list;
    vts = row.vts;
    Cycle();
    const std::size_t before = peer.commands.size();
    // The search starts at the log's former end, so a refusal logged by an earlier row is not
    // counted for this one.
    const std::size_t logBefore = Log().size();
    Host(row.text);
    Cycle();
    EXPECT_EQ(Sent(before), row.sent);
    EXPECT_EQ(Log().find("ZEPT-info tone 2 refused: 1 more not sent", logBefore) != std::string::npos,
              row.logged)
        << Log();
    EXPECT_EQ(t->FOrderNumber, "");
  }
  // 32 tones go out, one after another.
  calls = Clcc(1, 0, kAnna);
  // The sixteen tones twice over make 32, the longest text accepted; the row above with 33 sends
  // nothing.
  const std::string tones = "0123456789*#ABCD0123456789*#ABCD";
  const std::size_t before = peer.commands.size();
  Host("DTMF" + tones);
  Cycle();
  // Must stop the test on a mismatch, since back() on an empty vector is undefined.
  ASSERT_EQ(Sent(before).size(), 32u);
  EXPECT_EQ(Sent(before).back(), "AT+VTS=D");
}

// The caller gives up while it rings: the first reply that lists no call
// ends the ring, without the 5000 ms hold. A phone that never listed the
// ringing call keeps the hold.
TEST_F(Calls, TheRingEndsWithTheCall) {
  for (bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed" : "never listed");
    // The text starts with a line break, so the first cycle takes an empty line and only the
    // second sees the ring.
    peer.Send("\r\n+CRING: VOICE\r\n");
    calls = listed ? Clcc(1, 4, kAnna) : "";
    // Read before the ring is processed, so the time measured from here is never shorter than the
    // ring's own.
    const std::uint64_t ringAt = fp.clock.now;
    Cycle();  // the blank line
    Cycle();  // the ring
    EXPECT_EQ(form->FState, kStateRinging);
    Cycle();  // the status query
    EXPECT_EQ(form->FState, kStateRinging);
    calls = "";  // the caller hung up
    Cycle();
    if (listed) {
      EXPECT_EQ(form->FState, kStateReady);
      EXPECT_FALSE(t->FRingSeen);
      EXPECT_LT(fp.clock.now - ringAt, 5000u);
    } else {
      EXPECT_EQ(form->FState, kStateRinging);
      while (fp.clock.now - ringAt < 5000) Cycle();
      // Two further cycles past the 5000 ms leave room for the hold to be found expired and the
      // new state to reach the window.
      Cycle();
      Cycle();
      EXPECT_EQ(form->FState, kStateReady);
    }
  }
}

}  // namespace
}  // namespace zept
