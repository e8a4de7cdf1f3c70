#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdio>

#include <sstream>

#include <fstream>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "TempDir.h"
#include "app/Unit1.h"
#include "monitor/ReadThread.h"
#include "window_thread.h"

namespace zept {
namespace {

// What the window held right after one synchronised call.
struct Report {
  char kind;  // 'S' SyncState, 'F' SyncFailure
  int state;
  std::int32_t result;
  std::uint64_t at;  // virtual ms
  bool operator==(const Report& o) const {
    return kind == o.kind && state == o.state && result == o.result;
  }
};

std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << r.kind << r.state << "/" << r.result << "@" << r.at;
}

// Runs each call inline and notes what it did to the window. SyncState
// always writes FNumber and SyncFailure always writes FResult, so sentinels
// in both tell the two apart.
class RecordingMainThread : public MainThread {
 public:
  bool Synchronize(const std::function<void()>& fn) override {
    if (closed) return false;
    form->FNumber = "?";
    form->FResult = 1;
    form->FChanged = false;
    fn();
    EXPECT_TRUE(form->FChanged);
    reports.push_back({form->FNumber != "?" ? 'S' : 'F', form->FState, form->FResult,
                       clock->now});
    return true;
  }
  TZEPT_Form* form = nullptr;
  fakes::VirtualClock* clock = nullptr;
  bool closed = false;
  std::vector<Report> reports;
};

// Passes everything to the virtual clock and lets a test act in a pause.
class HookedClock : public Clock {
 public:
  explicit HookedClock(fakes::VirtualClock& base) : base_(base) {}
  std::uint32_t Tick() override { return base_.Tick(); }
  void Sleep(std::uint32_t ms) override {
    base_.Sleep(ms);
    sleeps.push_back(ms);
    if (onSleep) onSleep(ms);
  }
  std::string NowText() override { return base_.NowText(); }
  std::function<void(std::uint32_t)> onSleep;
  std::vector<std::uint32_t> sleeps;

 private:
  fakes::VirtualClock& base_;
};

const char kQuietReply[] = "\r\n+CPAS: 0\r\n\r\n+CBC: 0,80\r\n\r\n+CSQ: 17,99\r\n\r\nOK\r\n";

class Loop : public testing::WindowThreadTest {
 public:
  void SetUp() override {
    fp.serial.SetPeer(&peer);
    Platform p = fp.Get();
    p.mainThread = &main;
    p.clock = &clock;
    fp.wake.sleepOn = &clock;
    Build(p, [this](TReadThread& th) {
      ++contactsRuns;
      th.FState = 0;
      return contactsSucceed;
    });
    main.form = form.get();
    main.clock = &fp.clock;
    t->FPortName = "COM1";
  }

  // A phone that answers every command with OK and every status query with
  // `queryReply`.
  void GoodPhone(std::string queryReply = kQuietReply) {
    peer.onCommand = [queryReply](const std::string& cmd, fakes::ScriptedPeer& p) {
      p.Send(cmd.rfind("AT+CPAS", 0) == 0 ? queryReply : "\r\nOK\r\n", 10);
    };
  }

  void Turns(int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(t->Turn()) << "turn " << i;
  }

  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  HookedClock clock{fp.clock};
  RecordingMainThread main;
  int contactsRuns = 0;
  bool contactsSucceed = true;
};

TEST_F(Loop, PortThatCannotBeOpenedIsReportedEveryTurn) {
  struct Case {
    const char* name;
    bool busy;
    std::int32_t result;
    std::vector<std::uint64_t> pauses;  // before each report
  };
  const Case cases[] = {
      // A missing port costs nothing to retry; a busy one is given time.
      {"COM7", false, kLinkNoPort, {100, 100, 100, 100, 100}},
      {"COM1", true, kLinkOpenFailed, {1000, 2000, 5000, 10000, 10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    main.reports.clear();
    fp.serial.openedNames.clear();
    fp.serial.busy = c.busy;
    t->FPortName = c.name;
    std::uint64_t at = fp.clock.now;
    Turns(5);
    ASSERT_EQ(main.reports.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(main.reports[i], (Report{'F', 255, c.result, 0}));
      at += c.pauses[i];
      EXPECT_EQ(main.reports[i].at, at);
    }
    EXPECT_EQ(fp.serial.openedNames.size(), 5u);
    EXPECT_EQ(fp.serial.opens, 0);
    EXPECT_EQ(fp.serial.reads, 0);
    EXPECT_EQ(form->FState, 255);
    EXPECT_EQ(form->FResult, c.result);
    // Carried by the failure report.
    EXPECT_EQ(form->FPortNote, kPortNoteOpenFailed);
    EXPECT_EQ(form->FPortError, c.busy ? 5u : 2u);
  }
}

// The phone's Bluetooth link drops: reads fail, then the port opens again
// but refuses its settings with "incorrect function" or "device not
// ready", as a Bluetooth port without its device does: no port, as error 2
// is, for the host and the status window. Other refusals stay no link.
TEST_F(Loop, ADroppedBluetoothLinkIsNoPort) {
  struct Case {
    std::uint32_t error;
    std::int32_t result;
    std::uint32_t shown;  // FPortError, for the status window
    const char* status;
    std::uint64_t gap;  // between the two reports: a missing port's pace, or the second paced pause
  };
  const Case cases[] = {
      {1, kLinkNoPort, 2, "\xCD\xE5\xF2 \xEF\xEE\xF0\xF2\xE0", 100},     // Нет порта
      {21, kLinkNoPort, 2, "\xCD\xE5\xF2 \xEF\xEE\xF0\xF2\xE0", 100},
      {87, kLinkOpenFailed, 0, "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8", 2000},  // Нет связи
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    GoodPhone();
    fp.serial.failGetState = false;
    t->FPort.Close();
    t->FState = 0;
    Turns(3);
    ASSERT_TRUE(fp.serial.isOpen);
    ASSERT_EQ(main.reports.back().kind, 'S');

    peer.up = false;  // the link drops under the open port
    Turns(2);
    EXPECT_EQ(main.reports.back(), (Report{'F', 255, kLinkReadFailed, 0}));
    peer.up = true;   // the port is listed again, but no phone behind it
    fp.serial.failGetState = true;
    fp.serial.settingsError = c.error;
    main.reports.clear();
    Turns(2);
    ASSERT_EQ(main.reports.size(), 2u);
    for (const Report& r : main.reports) EXPECT_EQ(r, (Report{'F', 255, c.result, 0}));
    EXPECT_EQ(main.reports[1].at - main.reports[0].at, c.gap);
    EXPECT_FALSE(fp.serial.isOpen);
    EXPECT_EQ(form->FPortNote, kPortNoteOpenFailed);  // carried by the failure report
    EXPECT_EQ(form->FPortError, c.shown);
    EXPECT_EQ(StatusText(*form), c.status);
  }
}

TEST_F(Loop, PhoneThatNeverAnswersResetIsReportedAsNoLink) {
  form->FState = 0;  // whatever the window showed before
  Turns(4);
  ASSERT_EQ(main.reports.size(), 4u);
  for (const Report& r : main.reports) EXPECT_EQ(r, (Report{'F', 255, kLinkOpenFailed, 0}));
  EXPECT_EQ(form->FState, 255);
  EXPECT_EQ(StatusText(*form), "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8");  // no link
  EXPECT_EQ(fp.serial.opens, 4);
  EXPECT_EQ(fp.serial.closes, 4);
  EXPECT_EQ(peer.commands, std::vector<std::string>(4, "ATZ"));
  EXPECT_EQ(form->FPortNote, kPortNoteNoAnswer);  // told apart from a missing port

  // Once the phone answers, the link comes up as usual.
  GoodPhone();
  main.reports.clear();
  Turns(1);
  EXPECT_EQ(main.reports.front(), (Report{'S', 5, 1, 0}));
  EXPECT_EQ(form->FState, 0);
}

TEST_F(Loop, SilentPhoneIsWrittenToTheLogOnceARun) {
  fakes::TempDir tmp("loop");
  fp.exePath = tmp.str() + "/ZEPT.exe";
  fp.Get();  // takes the new exe path
  t->FDebugLog = true;
  Turns(3);
  std::ifstream f(tmp.str() + "/hardware.log", std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  const std::string log = text.str();
  const std::string note = "ZEPT-info COM1 is open, but the phone does not answer\r\n";
  const std::size_t at = log.find(note);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(note, at + 1), std::string::npos) << "written more than once";
  EXPECT_EQ(log.find("ZEPT-info start"), log.rfind("ZEPT-info start")) << "one start record";
}

TEST_F(Loop, GoodPhoneReadsContactsThenReportsEachCycle) {
  GoodPhone();
  Turns(1);
  clock.sleeps.clear();
  Turns(2);
  EXPECT_EQ(clock.sleeps, (std::vector<std::uint32_t>{50, 50}));  // polls sleep only here
  const std::vector<Report> expected = {
      {'S', 5, 1, 0}, {'S', 0, 1, 0}, {'S', 0, 1, 0}, {'S', 0, 1, 0}};
  EXPECT_EQ(main.reports, expected);
  EXPECT_EQ(contactsRuns, 1);
  EXPECT_EQ(form->FBattery, 80);
  EXPECT_EQ(form->FSignal, 17);
  const std::vector<std::string> commands = {
      "ATZ", "ATE0;+CRC=1;+CLIP=1", "at+cscs=\"UCS2\"", "AT+CPAS;+CLCC;+CBC;+CSQ",
      "AT+CPAS;+CLCC"};
  EXPECT_EQ(peer.commands, commands);
  // The window's command texts reach the thread with every state report.
  EXPECT_EQ(t->FAnswerCmd, form->FAnswerCmd);
  EXPECT_EQ(t->FHangupCmd, form->FHangupCmd);
  EXPECT_EQ(t->FDialCmd, form->FDialCmd);
  EXPECT_FALSE(t->FDialCmd.empty());

  // The phone reporting activity 5 sends the loop back to the contacts.
  GoodPhone("\r\n+CPAS: 5\r\n\r\nOK\r\n");
  Turns(1);
  EXPECT_EQ(main.reports.back().state, 5);
  Turns(1);
  EXPECT_EQ(contactsRuns, 2);
  EXPECT_EQ(main.reports.back().state, 0);
}

TEST_F(Loop, FailedStepDropsTheLinkAndReconnects) {
  struct Case {
    const char* what;
    std::function<void(Loop&)> breakIt;
    int failedContactsRuns;  // contacts runs of the failing step itself
  };
  const Case cases[] = {
      {"read fails", [](Loop& l) { l.peer.up = false; }, 0},
      {"contacts fail",
       [](Loop& l) {
         l.t->FState = 5;  // as after activity 5
         l.contactsSucceed = false;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GoodPhone();
    ASSERT_TRUE(t->Turn());  // connected, contacts read
    main.reports.clear();
    const int runs = contactsRuns;
    const int opens = fp.serial.opens;
    c.breakIt(*this);
    clock.sleeps.clear();
    ASSERT_TRUE(t->Turn());
    ASSERT_EQ(main.reports.size(), 1u);
    EXPECT_EQ(main.reports[0], (Report{'F', 255, kLinkReadFailed, 0}));
    EXPECT_EQ(clock.sleeps, std::vector<std::uint32_t>{200});
    peer.up = true;
    contactsSucceed = true;
    ASSERT_TRUE(t->Turn());  // closes the port, no report
    EXPECT_FALSE(fp.serial.isOpen);
    EXPECT_EQ(main.reports.size(), 1u);
    ASSERT_TRUE(t->Turn());  // reopens, 5, contacts again
    EXPECT_EQ(fp.serial.opens, opens + 1);
    EXPECT_EQ(contactsRuns, runs + c.failedContactsRuns + 1);
    const std::vector<Report> expected = {
        {'F', 255, kLinkReadFailed, 0}, {'S', 5, 1, 0}, {'S', 0, 1, 0}};
    EXPECT_EQ(main.reports, expected);
    t->FPort.Close();  // next case starts from a closed port
  }
}

TEST_F(Loop, CommandsWaitInTheWindowWhileTheThreadHoldsOne) {
  GoodPhone();
  Turns(1);
  form->FCommand = 2;  // hang up
  Turns(1);            // poll, then SyncState moves it over
  EXPECT_EQ(t->FCommand, 2);
  EXPECT_EQ(form->FCommand, 0);

  peer.Send("+CSQ: 3,99\r\n");  // the next cycle takes a report and keeps it
  form->FCommand = 3;
  form->FDialNumber = "111";
  form->FCommand = 3;
  form->FDialNumber = "222";  // replaces the first in the window
  Turns(1);
  EXPECT_EQ(t->FCommand, 2);
  EXPECT_EQ(form->FCommand, 3);
  EXPECT_EQ(t->FOrderNumber, "");

  Turns(1);  // sends the hang-up, then takes the dial
  EXPECT_EQ(t->FCommand, 3);
  EXPECT_EQ(t->FOrderNumber, "222");
  EXPECT_EQ(form->FCommand, 0);
  Turns(1);
  // Sent: the thread keeps no number; the window keeps it for a redial.
  EXPECT_EQ(t->FOrderNumber, "");
  EXPECT_EQ(form->FDialNumber, "222");
  Turns(1);
  std::vector<std::string> sent(peer.commands.begin() + 3, peer.commands.end());
  const std::vector<std::string> expected = {"AT+CPAS;+CLCC;+CBC;+CSQ", "ATH", "ATD222;",
                                             "AT+CPAS;+CLCC"};
  EXPECT_EQ(sent, expected);
  // After the dial the state is 3 until the phone says otherwise.
  EXPECT_EQ(main.reports[main.reports.size() - 2].state, 3);
}

class LoopMove : public Loop, public ::testing::WithParamInterface<bool> {};

TEST_P(LoopMove, UseThisPortMovesTheLinkAtTheNextHandOver) {
  const bool connected = GetParam();  // polling a phone, or failing to open a missing port
  GoodPhone();
  if (!connected) t->FPortName = form->FPortName = "COM7";
  Turns(2);
  main.reports.clear();
  peer.commands.clear();
  fp.serial.openedNames.clear();

  ASSERT_TRUE(form->UsePort("COM4"));
  fp.serial.portName = "COM4";  // the phone is found on another port
  Turns(4);
  // A missing port tries its old name once more: the move comes with that report.
  const std::vector<std::string> opened =
      connected ? std::vector<std::string>{"COM4"} : std::vector<std::string>{"COM7", "COM4"};
  EXPECT_EQ(fp.serial.openedNames, opened);
  EXPECT_EQ(t->FPortName, "COM4");
  EXPECT_EQ(std::count(peer.commands.begin(), peer.commands.end(), "ATZ"), 1);
  ASSERT_FALSE(peer.commands.empty());
  EXPECT_EQ(peer.commands.back(), "AT+CPAS;+CLCC");
  // Reading contacts, then polling, on the new port.
  const auto reading = std::find(main.reports.begin(), main.reports.end(), Report{'S', 5, 1, 0});
  ASSERT_GE(main.reports.end() - reading, 3);
  const std::vector<Report> after(reading, reading + 3);
  EXPECT_EQ(after, (std::vector<Report>{{'S', 5, 1, 0}, {'S', 0, 1, 0}, {'S', 0, 1, 0}}));
  EXPECT_FALSE(form->FMovePort);
  EXPECT_EQ(fp.profile.files[form->ConfigFileName()][kConfigSection]["COM"], "COM4");
  // Taken once: a later hand-over leaves the thread's port alone.
  t->FPortName = "COM9";
  fp.serial.portName = "COM9";
  Turns(1);
  EXPECT_EQ(t->FPortName, "COM9");
}

INSTANTIATE_TEST_SUITE_P(From, LoopMove, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Phone" : "MissingPort"; });

// hardware.log in a folder of its own for one test.
struct LogFolder {
  explicit LogFolder(fakes::FakePlatform& fp) {
    fp.exePath = dir + "/ZEPT.exe";
    fp.Get();  // takes the new exe path
  }
  std::vector<std::string> Records() const {
    std::ifstream f(dir + "/hardware.log", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line.substr(line.find("ZEPT-info ")));
    }
    return lines;
  }
  fakes::TempDir tmp{"loop"};
  const std::string dir = tmp.str();
};

// A Bluetooth port whose phone is away: each open blocks 5 s inside the
// system, then fails with 121 (semaphore time-out).
TEST_F(Loop, OpenThatBlocksThenTimesOutIsPacedOverAnHour) {
  LogFolder log(fp);
  t->FDebugLog = true;
  fp.serial.openError = 121;
  fp.serial.openBlockMs = 5000;
  const std::uint64_t start = fp.clock.now;
  while (fp.clock.now - start < 3600000) ASSERT_TRUE(t->Turn());

  // One report per attempt, each after the open's 5 s and the next pause.
  ASSERT_EQ(main.reports.size(), fp.serial.openedNames.size());
  const std::uint64_t pauses[] = {1000, 2000, 5000, 10000};
  std::uint64_t at = start;
  for (std::size_t i = 0; i < main.reports.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(main.reports[i], (Report{'F', 255, kLinkOpenFailed, 0}));
    at += 5000 + pauses[std::min<std::size_t>(i, 3)];
    ASSERT_EQ(main.reports[i].at, at);
  }
  // 242 attempts in the hour, where 100 ms pauses would have made 706.
  EXPECT_EQ(main.reports.size(), 242u);

  // Written once a minute, each record with the pause that follows.
  const std::vector<std::string> records = log.Records();
  ASSERT_GE(records.size(), 55u);
  EXPECT_LE(records.size(), 61u);
  EXPECT_EQ(records[0], "ZEPT-info open COM1 failed: error 121 (next attempt in 1 s)");
  for (std::size_t i = 1; i < records.size(); ++i) {
    const std::string& r = records[i];
    EXPECT_EQ(r.rfind("ZEPT-info open COM1 failed: error 121 (", 0), 0u) << r;
    EXPECT_NE(r.find("more since the last record) (next attempt in 10 s)"), std::string::npos)
        << r;
  }

  // The phone comes back: an open resets the pace.
  fp.serial.openError = 0;
  GoodPhone();
  Turns(1);
  EXPECT_EQ(form->FState, 0);
  t->FPort.Close();
  fp.serial.openError = 121;
  main.reports.clear();
  const std::uint64_t again = fp.clock.now;
  Turns(1);
  EXPECT_EQ(main.reports.back().at, again + 5000 + 1000);
}

TEST_F(Loop, PortMoveDuringAnOpenPauseIsTakenAtOnce) {
  form->FThread = t.get();  // UsePort wakes the thread it has
  fp.serial.openError = 121;
  fp.serial.openBlockMs = 5000;
  Turns(4);  // the pause after this one is 10 s
  std::uint64_t movedAt = 0;
  std::uint32_t slept = 0;
  clock.onSleep = [&](std::uint32_t ms) {
    slept += ms;
    if (movedAt != 0 || slept < 3000) return;
    movedAt = fp.clock.now;
    fp.serial.openError = 0;
    fp.serial.portName = "COM4";
    ASSERT_TRUE(form->UsePort("COM4"));
  };
  main.reports.clear();
  fp.serial.openedNames.clear();
  GoodPhone();
  Turns(1);  // blocks 5 s, then the pause in which the move comes
  ASSERT_NE(movedAt, 0u);
  ASSERT_EQ(main.reports.size(), 1u);
  EXPECT_LE(main.reports[0].at - movedAt, TOpenPace::kQuickMs) << "the pause ran on";
  EXPECT_EQ(t->FPortName, "COM4");  // taken with that report
  clock.onSleep = nullptr;
  Turns(1);  // opens the new port at once
  EXPECT_EQ(fp.serial.openedNames, (std::vector<std::string>{"COM1", "COM4"}));
  EXPECT_EQ(form->FState, 0);
  form->FThread = nullptr;
}

struct StopCase {
  const char* what;
  bool goodPhone;
  std::uint32_t pause;  // the pause in which the stop comes
};

class LoopStop : public Loop, public ::testing::WithParamInterface<StopCase> {};

TEST_P(LoopStop, StopDuringAPauseEndsTheLoop) {
  const StopCase& c = GetParam();
  if (c.goodPhone) {
    GoodPhone();
    ASSERT_TRUE(t->Turn());
    if (c.pause == 200) peer.up = false;
  } else {
    t->FPortName = "COM9";
  }
  int sleeps = 0;
  clock.onSleep = [&](std::uint32_t ms) {
    if (++sleeps > 1000) t->Terminate();  // a loop that never stops
    if (ms == c.pause) t->Terminate();
  };
  const std::size_t reports = main.reports.size();
  const std::size_t opens = fp.serial.openedNames.size();
  t->Execute();
  EXPECT_LE(sleeps, 10);
  EXPECT_EQ(main.reports.size(), reports + 1);  // the turn in progress still reports
  EXPECT_EQ(fp.serial.openedNames.size(), opens + (c.goodPhone ? 0 : 1));
  EXPECT_FALSE(fp.serial.isOpen);
  const std::size_t written = fp.serial.written.size();
  EXPECT_FALSE(t->Turn());
  EXPECT_EQ(fp.serial.written.size(), written);
}

INSTANTIATE_TEST_SUITE_P(Pauses, LoopStop,
                         ::testing::Values(StopCase{"no port", false, 100},
                                           StopCase{"good step", true, 50},
                                           StopCase{"failed step", true, 200}),
                         [](const auto& info) {
                           std::string n = info.param.what;
                           for (char& ch : n) if (ch == ' ') ch = '_';
                           return n;
                         });

class LoopMainGone : public Loop, public ::testing::WithParamInterface<bool> {};

TEST_P(LoopMainGone, RefusedReportEndsTheLoopWithoutCallback) {
  if (GetParam()) {
    GoodPhone();
    Turns(1);
  } else {
    t->FPortName = "COM9";
  }
  main.closed = true;
  form->FChanged = false;
  form->FState = 42;
  const std::size_t opens = fp.serial.openedNames.size();
  t->Execute();  // returns: the refused report ends the loop
  EXPECT_FALSE(form->FChanged);
  EXPECT_EQ(form->FState, 42);
  EXPECT_FALSE(fp.serial.isOpen);
  EXPECT_TRUE(t->Terminated());
  EXPECT_LE(fp.serial.openedNames.size(), opens + 1);
}

INSTANTIATE_TEST_SUITE_P(Links, LoopMainGone, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "GoodPhone" : "NoPort"; });

}  // namespace
}  // namespace zept
