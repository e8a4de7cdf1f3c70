// The contacts phase gives way: a ring or a host command that comes while
// the contacts are read stops the phase at the end of the exchange in
// progress, the stored phonebook stands in, the call or command is served
// at once, and the read goes on where it stopped once the phone has been
// ready for a while (only the call lists, when the phonebook was read). Whole loop turns against the phone model, on the
// virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Fakes.h"
#include "PhoneModel.h"
#include "TempDir.h"
#include "app/Unit1.h"
#include "contacts/CallerId.h"
#include "contacts/PhonebookFile.h"
#include "monitor/ReadAgain.h"
#include "monitor/ReadThread.h"
#include "window_thread.h"

namespace zept {
namespace {

namespace fs = std::filesystem;
using phonesim::PhoneModel;

constexpr char kCaller[] = "+79990000777";
constexpr char kDial[] = "89990000000";
const char* const kFiles[] = {"phonebook.txt", "phonebookMC.txt", "phonebookRC.txt",
                              "phonebookLD.txt"};

// The phone model behind a tap that sees each command line the host sends
// and can slip bytes into the phone's answer after a given line of it.
class Tap : public SerialPeer {
 public:
  explicit Tap(PhoneModel& phone) : phone_(phone) {}
  void FromHost(const std::string& bytes, std::uint64_t now) override {
    phone_.FromHost(bytes, now);
    for (char c : bytes) {
      if (c == '\r') {
        commands.push_back(line_);
        if (onCommand) onCommand(line_);
        line_.clear();
      } else if (c != '\n') {
        line_ += c;
      }
    }
  }
  bool NextByte(std::uint64_t now, std::uint64_t deadline, unsigned char& byte,
                std::uint64_t& at) override {
    if (!slip_.empty()) {
      byte = static_cast<unsigned char>(slip_[0]);
      slip_.erase(0, 1);
      at = now;
      return true;
    }
    if (!phone_.NextByte(now, deadline, byte, at)) return false;
    if (slipAfter_ > 0 && byte == '\n' && --slipAfter_ == 0) slip_ = slipText_;
    return true;
  }
  bool LinkUp(std::uint64_t now) override { return phone_.LinkUp(now); }
  // `text` goes out now, before anything the phone has queued.
  void SlipNow(const std::string& text) { slip_ = text; }
  // `text` goes out after the next `lines` lines of the phone.
  void SlipAfter(int lines, const std::string& text) {
    slipAfter_ = lines;
    slipText_ = text;
  }
  std::function<void(const std::string&)> onCommand;
  std::vector<std::string> commands;

 private:
  PhoneModel& phone_;
  std::string line_;
  int slipAfter_ = 0;
  std::string slipText_, slip_;
};

std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return "<none>";
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void FillPhone(PhoneModel& phone) {
  phone.SetBaud(115200);
  // Four chunks of ME, two of MC.
  for (int i = 0; i < 34; ++i)
    phone.AddEntry("ME", "+7999100" + std::to_string(1000 + i), "Contact " + std::to_string(i));
  phone.AddEntry("ME", kCaller, "Caller");
  for (int i = 0; i < 15; ++i)
    phone.AddEntry("MC", "8999200" + std::to_string(1000 + i), "Missed " + std::to_string(i));
  phone.AddEntry("RC", "89990000004", "Home");
  phone.AddEntry("LD", "89990000005", "Work");
}

// The program's files, with the files put in place counted by name.
class CountingFiles : public FileSystem {
 public:
  explicit CountingFiles(FileSystem& real) : real_(real) {}
  std::string ExePath() override { return real_.ExePath(); }
  bool FileExists(const std::string& path) override { return real_.FileExists(path); }
  bool WriteNew(const std::string& path, const std::string& data) override {
    return real_.WriteNew(path, data);
  }
  bool Append(const std::string& path, const std::string& data) override {
    return real_.Append(path, data);
  }
  std::int64_t FileSize(const std::string& path) override { return real_.FileSize(path); }
  bool Replace(const std::string& from, const std::string& to) override {
    ++written[fs::path(to).filename().string()];
    return real_.Replace(from, to);
  }
  bool Remove(const std::string& path) override { return real_.Remove(path); }
  std::map<std::string, int> written;

 private:
  FileSystem& real_;
};

// Runs the hand-overs inline and notes each state they bring the window.
class WatchingMainThread : public MainThread {
 public:
  bool Synchronize(const std::function<void()>& fn) override {
    fn();
    if (state && (states.empty() || states.back() != *state)) states.push_back(*state);
    return true;
  }
  const PhoneState* state = nullptr;
  std::vector<int> states;  // each change once
};

// One program: its folder, window, monitor and the phone.
struct Program : testing::WindowThread {
  explicit Program(const std::string& name, bool fill = true)
      : tmp("giveway-" + name), tap(phone) {
    fp.exePath = tmp.MakeProgramFolder();
    if (fill) FillPhone(phone);
    fp.serial.SetPeer(&tap);
    plat = fp.Get();
    plat.files = &files;
    plat.mainThread = &main;
    Build(plat, &ReadContacts);
    main.state = &form->FState;
    t->FPortName = form->FPortName;
    showEachTurn = true;
  }
  ~Program() { Drop(); }
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out;
    for (const char* f : kFiles) out[f] = Read(dir / "phonepics" / f);
    return out;
  }
  // Turns until the virtual clock has run `ms` on; the states the window
  // showed, each change once.
  std::vector<int> RunFor(std::uint64_t ms) {
    const std::size_t from = main.states.empty() ? 0 : main.states.size() - 1;
    const std::uint64_t until = fp.clock.now + ms;
    if (fp.clock.now < until)
      TurnUntil([&] { return fp.clock.now >= until; }, std::numeric_limits<int>::max());
    return Shown(from);
  }
  // The states the hand-overs brought since the `from`-th change.
  std::vector<int> Shown(std::size_t from) const {
    return std::vector<int>(main.states.begin() + static_cast<std::ptrdiff_t>(from), main.states.end());
  }
  std::size_t Count(const std::function<bool(const std::string&)>& which, std::size_t from = 0) const {
    return static_cast<std::size_t>(
        std::count_if(tap.commands.begin() + static_cast<std::ptrdiff_t>(from), tap.commands.end(), which));
  }
  // The chunk and single reads of storage S.
  std::size_t Reads(const std::string& storage, std::size_t from = 0) const {
    const std::string head = "AT+CPBS=\"" + storage + "\";+CPBR=";
    return Count([&](const std::string& c) { return c.rfind(head, 0) == 0 && c.back() != '?'; }, from);
  }

  fakes::TempDir tmp;
  const fs::path dir = tmp.path();
  fakes::FakePlatform fp;
  CountingFiles files{fp.disk};
  WatchingMainThread main;
  Platform plat;
  PhoneModel phone;
  Tap tap;
};

std::string Names(const TPhonebook& b) {
  std::string out;
  for (const auto& e : b.Items) out += e.second.Name + "=" + e.second.Number + ";";
  return out;
}

// What a phase that nothing stops writes.
const std::map<std::string, std::string>& WholeReadFiles() {
  static const std::map<std::string, std::string> files = [] {
    Program p("whole");
    EXPECT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
    return p.Files();
  }();
  return files;
}

enum class Trigger { RingInChunk, RingBetweenChunks, RingInMcList, Dial, Answer, Cancel };

struct Row {
  const char* name;
  Trigger trigger;
  bool laterConnection;
};

class GiveWay : public ::testing::TestWithParam<Row> {};

TEST_P(GiveWay, StopsAtTheExchangeServesTheCallAndReadsAgainWhole) {
  const Row& row = GetParam();
  Program p(row.name);
  const std::string picsBook = (p.dir / "phonepics" / "phonebook.txt").string();
  if (row.laterConnection) {
    // A whole read on the first connection, then the link drops and returns.
    ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
    p.phone.Drop();
    ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateNoLink; }));
    p.phone.Return();
  } else {
    // The phonebook an earlier run saved.
    TPhonebook stored;
    stored.Items.Add("Stored Caller") = {kCaller, "Stored Caller"};
    ASSERT_TRUE(WritePhonebookFile(*p.fp.files, picsBook, stored));
    LoadPhonebook(*p.form);  // as the window does at start
  }
  const std::map<std::string, std::string> before = p.Files();
  const std::string windowBook = Names(p.form->FPhonebook);

  const bool ring = row.trigger == Trigger::RingInChunk ||
                    row.trigger == Trigger::RingBetweenChunks ||
                    row.trigger == Trigger::RingInMcList;
  const std::string at = row.trigger == Trigger::RingInMcList ? "AT+CPBS=\"MC\";+CPBR=1,10"
                                                             : "AT+CPBS=\"ME\";+CPBR=11,20";
  std::size_t triggerAt = 0;
  bool triggered = false;
  p.tap.onCommand = [&](const std::string& cmd) {
    if (cmd != at || triggered) return;
    triggered = true;
    triggerAt = p.tap.commands.size() - 1;
    switch (row.trigger) {
      case Trigger::RingInChunk:
      case Trigger::RingInMcList:
        // Inside the chunk's answer, between two entry lines.
        p.tap.SlipAfter(3, "\r\n+CRING: VOICE\r\n\r\n+CLIP: \"" + std::string(kCaller) + "\",145\r\n");
        p.phone.IncomingCall(kCaller);
        break;
      case Trigger::RingBetweenChunks:
        p.phone.IncomingCall(kCaller);  // its ring follows the chunk's OK
        break;
      case Trigger::Dial:
        p.Host(std::string("DIAL") + kDial);
        break;
      case Trigger::Answer:
        p.Host("ANSWER");
        break;
      case Trigger::Cancel:
        p.Host("CANCEL");
        break;
    }
  };
  const std::size_t start = p.tap.commands.size();
  // The turn of the phase, and its report.
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState != kStateReadingContacts &&
                                       p.form->FState != kStateNoLink; }));
  ASSERT_TRUE(triggered);
  const std::uint64_t phaseEndAt = p.fp.clock.now;

  // The dialogue: the phase ended with the exchange in progress, or, for a
  // ring that follows an OK, with the next one, in which it is read; then
  // polling.
  const std::vector<std::string>& cmds = p.tap.commands;
  std::size_t end = start;
  while (end < cmds.size() && cmds[end].rfind("AT+CPBS", 0) != 0) ++end;  // ATZ & co.
  while (end < cmds.size() && cmds[end].rfind("AT+CPBS", 0) == 0) ++end;
  ASSERT_EQ(end, cmds.size());
  EXPECT_EQ(end, triggerAt + (row.trigger == Trigger::RingBetweenChunks ? 2 : 1));

  // The files: nothing from the partial read. A ring during the call lists
  // comes after the phonebook was read whole; only that file is new.
  std::map<std::string, std::string> expected = before;
  if (row.trigger == Trigger::RingInMcList) expected["phonebook.txt"] = WholeReadFiles().at("phonebook.txt");
  EXPECT_EQ(p.Files(), expected);

  // The window: the stored phonebook (or, after the ME storage was read
  // whole, the new one), and the real state at once.
  if (row.trigger == Trigger::RingInMcList) {
    TPhonebook whole;
    ParsePhonebookText(WholeReadFiles().at("phonebook.txt"), whole);
    EXPECT_EQ(Names(p.form->FPhonebook), Names(whole));
  } else if (row.laterConnection) {
    EXPECT_EQ(Names(p.form->FPhonebook), windowBook);
  } else {
    EXPECT_EQ(Names(p.form->FPhonebook), "Stored Caller=" + std::string(kCaller) + ";");
  }
  // The very next step: the command, or a poll cycle.
  ASSERT_TRUE(p.TurnUntil([&] { return cmds.size() > end; }));
  const std::string next = cmds[end];
  switch (row.trigger) {
    case Trigger::Dial:
      EXPECT_EQ(next, std::string("ATD") + kDial + ";");
      break;
    case Trigger::Cancel:
      EXPECT_EQ(next, "ATH");
      break;
    default:  // an answer while nothing rings is dropped
      EXPECT_EQ(next.rfind("AT+CPAS;+CLCC", 0), 0u) << next;
      break;
  }
  if (ring) {
    // Inside the chunk the ring's lines are in hand at the first report.
    if (row.trigger == Trigger::RingInChunk) {
      EXPECT_EQ(p.form->FState, kStateRinging);
      EXPECT_EQ(p.form->FNumber, kCaller);
    }
    ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateRinging &&
                                         p.form->FNumber == kCaller; }));
    const char* name = row.laterConnection || row.trigger == Trigger::RingInMcList
                           ? "Caller" : "Stored Caller";
    EXPECT_EQ(FindName(*p.form, NumberTail(p.form->FNumber)), name);
    p.Host("ANSWER");
    ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateConnected; }));
    p.phone.RemoteHangup();
  } else if (row.trigger == Trigger::Dial) {
    EXPECT_EQ(p.form->FState, kStateDialling);
    ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateConnected; }));
    p.Host("CANCEL");
  }

  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  const bool call = ring || row.trigger == Trigger::Dial;
  const std::uint64_t readyAt = call ? p.fp.clock.now : phaseEndAt;
  const std::size_t readyCmds = p.tap.commands.size();
  const auto& all = p.tap.commands;
  if (row.trigger == Trigger::RingInMcList) {
    // The phonebook was read whole: only the call lists are read again,
    // after 5 s of quiet, with the state ready all along.
    ASSERT_TRUE(p.TurnUntil([&] {
      EXPECT_EQ(p.form->FState, kStateReady);
      return p.tap.commands.size() > readyCmds &&
             p.tap.commands.back() == "AT+CPBS=\"LD\";+CPBR=1,10";
    }));
    const auto first = std::find_if(all.begin() + readyCmds, all.end(), [](const std::string& c) {
      return c.rfind("AT+CPBS", 0) == 0;
    });
    ASSERT_NE(first, all.end());
    EXPECT_EQ(*first, "AT+CPBS=\"MC\";+CPBR=?");
    EXPECT_EQ(std::count(all.begin() + readyCmds, all.end(), "AT+CPBS=\"ME\";+CPBR=?"), 0);
    ASSERT_TRUE(p.TurnUntil([&] { return p.tap.commands.back().rfind("AT+CPAS", 0) == 0; }));
  } else {
    // Ready again: after 5 s of it "reading contacts" shows, and the phase
    // goes on where it stopped: probe, the same counts, the chunk after the
    // last one read.
    ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReadingContacts; }));
    const std::uint64_t againAt = p.fp.clock.now;
    EXPECT_GE(againAt - readyAt, kContactsRetryMs - 1000);
    EXPECT_LE(againAt - readyAt, 10000u);
    ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
    const auto probe = std::find(all.begin() + readyCmds, all.end(), "AT+CPBS=\"ME\";+CPBR=?");
    ASSERT_NE(probe, all.end());
    EXPECT_EQ(*(probe + 1), "AT+CPBS=\"ME\";+CPBR=?");
    EXPECT_EQ(*(probe + 2), "AT+CPBS?");
    // The chunk in progress was read whole; a ring after its OK came with
    // the next one.
    EXPECT_EQ(*(probe + 3), row.trigger == Trigger::RingBetweenChunks
                                ? "AT+CPBS=\"ME\";+CPBR=31,40"
                                : "AT+CPBS=\"ME\";+CPBR=21,30");
    EXPECT_EQ(std::count(all.begin() + static_cast<std::ptrdiff_t>(start), all.end(),
                         "AT+CPBS=\"ME\";+CPBR=1,10"), 1);
  }
  EXPECT_FALSE(p.t->FContactsDue);
  // Byte for byte what a whole read of the phone as it is now writes (the
  // call went into its lists).
  Program ref(std::string(row.name) + "_ref");
  for (const char* s : {"ME", "MC", "RC", "LD"}) ref.phone.Book(s) = p.phone.Book(s);
  ASSERT_TRUE(ref.TurnUntil([&] { return ref.form->FState == kStateReady; }));
  EXPECT_EQ(p.Files(), ref.Files());
  if (call) {
    EXPECT_NE(p.Files(), WholeReadFiles());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phase, GiveWay,
    ::testing::Values(Row{"ring_in_chunk_first", Trigger::RingInChunk, false},
                      Row{"ring_in_chunk_later", Trigger::RingInChunk, true},
                      Row{"ring_between_chunks_first", Trigger::RingBetweenChunks, false},
                      Row{"ring_between_chunks_later", Trigger::RingBetweenChunks, true},
                      Row{"ring_in_mc_list_first", Trigger::RingInMcList, false},
                      Row{"ring_in_mc_list_later", Trigger::RingInMcList, true},
                      Row{"dial_first", Trigger::Dial, false},
                      Row{"dial_later", Trigger::Dial, true},
                      Row{"answer_first", Trigger::Answer, false},
                      Row{"answer_later", Trigger::Answer, true},
                      Row{"cancel_first", Trigger::Cancel, false},
                      Row{"cancel_later", Trigger::Cancel, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GiveWaySlow, ARingBeforeASlowPhonesAnswerWaitsForTheAnswerAndKeepsTheLink) {
  // The phone begins each answer 1.5 s late; the ring comes before the
  // chunk's answer does. That is no answer: the chunk is read when it comes,
  // then the phase gives way; the link stays.
  Program p("slow");
  p.phone.replyDelayMs = 1500;
  p.tap.onCommand = [&](const std::string& cmd) {
    if (cmd != "AT+CPBS=\"ME\";+CPBR=11,20") return;
    p.tap.SlipNow("\r\n+CRING: VOICE\r\n\r\n+CLIP: \"" + std::string(kCaller) + "\",145\r\n");
  };
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState != kStateReadingContacts &&
                                       p.form->FState != kStateNoLink; }));
  EXPECT_EQ(p.form->FState, kStateRinging);
  EXPECT_EQ(p.form->FNumber, kCaller);
  EXPECT_EQ(std::count(p.tap.commands.begin(), p.tap.commands.end(), std::string("ATZ")), 1);
  EXPECT_EQ(p.tap.commands.back(), "AT+CPBS=\"ME\";+CPBR=11,20");
  EXPECT_EQ(p.fp.serial.closes, 0);
}

TEST(GiveWayNot, APhaseNothingStopsIsTheWholeReadWithOneReport) {
  Program p("untouched");
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  EXPECT_FALSE(p.t->FContactsDue);
  EXPECT_EQ(p.Files(), WholeReadFiles());
  // Four storages read, then polling; no second phase however long it runs.
  const std::size_t probes = std::count(p.tap.commands.begin(), p.tap.commands.end(),
                                        std::string("AT+CPBS=\"ME\";+CPBR=?"));
  EXPECT_EQ(probes, 2u);
  ASSERT_FALSE(p.TurnUntil([&] { return p.form->FState == kStateReadingContacts; }, 40));
}

// Ten minutes of a connection on which some storage is refused: how often
// the phonebook is read, what reaches the disk and the front end.
struct RefusalRow {
  const char* name;
  std::function<void(PhoneModel&)> setup;
  std::size_t maxPhases;      // "reading contacts" shown
  std::size_t maxMeReads;     // ME chunk reads
  int maxBookWrites;          // phonebook.txt put in place
  std::size_t maxStatusChanges;
};

class Refused : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(Refused, TenMinutesReadOnlyWhatFailedWithABackOff) {
  const RefusalRow& row = GetParam();
  Program p(std::string("refused_") + row.name);
  row.setup(p.phone);
  const std::vector<int> shown = p.RunFor(10 * 60 * 1000);
  const std::size_t phases =
      static_cast<std::size_t>(std::count(shown.begin(), shown.end(), kStateReadingContacts));
  // The figures, in the XML report (--gtest_output=xml).
  RecordProperty("phases", static_cast<int>(phases));
  RecordProperty("me_reads", static_cast<int>(p.Reads("ME")));
  RecordProperty("phonebook_writes", p.files.written["phonebook.txt"]);
  RecordProperty("status_changes", static_cast<int>(shown.size() - 1));
  EXPECT_GE(phases, 1u);
  EXPECT_LE(phases, row.maxPhases);
  EXPECT_LE(p.Reads("ME"), row.maxMeReads);
  EXPECT_LE(p.files.written["phonebook.txt"], row.maxBookWrites);
  EXPECT_LE(shown.size() - 1, row.maxStatusChanges);  // the first state is no change
  // Polling goes on meanwhile: two status queries in every three seconds.
  const std::size_t polls =
      p.Count([](const std::string& c) { return c.rfind("AT+CPAS;+CLCC", 0) == 0; });
  EXPECT_GE(polls, 10u * 60 / 3 * 2);
  // Nothing ever shows but the read and the ready phone.
  for (int s : shown) EXPECT_TRUE(s == kStateReadingContacts || s == kStateReady) << s;
}

// ME of FillPhone: 35 entries, four chunks. The window still saves what it
// is handed besides the contacts room's own write.
INSTANTIATE_TEST_SUITE_P(
    Phase, Refused,
    ::testing::Values(
        RefusalRow{"ld_cme_3", [](PhoneModel& m) { m.Book("LD").refuse = phonesim::Refusal::Cme(3); },
                   1, 4, 2, 2},
        RefusalRow{"ld_cme_4", [](PhoneModel& m) { m.Book("LD").refuse = phonesim::Refusal::Cme(4); },
                   1, 4, 2, 2},
        RefusalRow{"ld_counted_but_empty", [](PhoneModel& m) { m.Book("LD").hidden = true; }, 1, 4,
                   2, 2},
        // Asked at 0, 5, 15, 45, 105, 405 s (plus the 5 s of quiet each).
        RefusalRow{"me_busy_for_good",
                   [](PhoneModel& m) { m.Book("ME").refuse = phonesim::Refusal::Cme(14); }, 6, 6,
                   0, 12},
        RefusalRow{"me_busy_then_free",
                   [](PhoneModel& m) {
                     m.Book("ME").refuse = phonesim::Refusal::Cme(14);
                     m.Book("ME").refuseTimes = 3;
                   },
                   4, 3 + 4, 2, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadAgainBackOff, FiveTenThirtySixtyThenFiveMinutes) {
  const std::vector<std::uint32_t> want = {5000, 10000, 30000, 60000, 300000, 300000, 300000};
  for (std::size_t n = 0; n < want.size(); ++n)
    EXPECT_EQ(BusyBackOffMs(static_cast<int>(n + 1)), want[n]) << n + 1;
}

TEST(ReadAgainBackOff, ACompleteReadOrANewConnectionStartsItAgain) {
  Program p("backoff_reset");
  p.phone.Book("ME").refuse = phonesim::Refusal::Cme(14);
  p.RunFor(2 * 60 * 1000);  // 0, 5, 15, 45, 105 s: five busy phases
  EXPECT_EQ(p.t->FReadAgain.busyPhases, 5);
  p.phone.Drop();
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateNoLink; }));
  p.phone.Return();
  // The new connection's first busy phase is asked again after 5 s.
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  EXPECT_EQ(p.t->FReadAgain.busyPhases, 1);
  const std::uint64_t readyAt = p.fp.clock.now;
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReadingContacts; }));
  EXPECT_LE(p.fp.clock.now - readyAt, 7000u);
  // Free now: a complete read, and no further phase.
  p.phone.Book("ME").refuse = phonesim::Refusal::None();
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  EXPECT_EQ(p.t->FReadAgain.busyPhases, 0);
  EXPECT_FALSE(p.t->FContactsDue);
}

// A front end that sends a command every `period`: each ends the phase,
// which goes on where it stopped after the next 5 s of quiet.
TEST(ReadAgainResume, ACommandEveryTwelveOrThreeSecondsStillGivesTheWholeRead) {
  auto fill = [](PhoneModel& m) {
    m.SetBaud(115200);
    m.Book("ME").total = 1000;
    for (int i = 0; i < 1000; ++i)
      m.AddEntry("ME", "+7999" + std::to_string(1000000 + i), "Contact " + std::to_string(i));
  };
  Program ref("resume_ref", false);
  fill(ref.phone);
  ASSERT_TRUE(ref.TurnUntil([&] { return ref.form->FState == kStateReady; }, 4000));
  const std::string whole = Read(ref.dir / "phonepics" / "phonebook.txt");
  ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'), 1001);

  for (std::uint64_t period : {12000u, 3000u}) {
    SCOPED_TRACE(period);
    Program p("resume_" + std::to_string(period), false);
    fill(p.phone);
    const std::uint64_t start = p.fp.clock.now;
    // The first command comes 4 s into the first phase (a whole read takes
    // about 11 s).
    std::uint64_t next = start + 4000;
    std::uint64_t doneAt = 0;
    // Commands for two minutes, then none; also in the middle of a phase,
    // as the window takes them while the monitor reads.
    auto command = [&] {
      if (p.fp.clock.now < next || p.fp.clock.now >= start + 120000) return;
      p.Host("CANCEL");
      next += period;
    };
    p.tap.onCommand = [&](const std::string&) { command(); };
    for (int turns = 0; turns < 20000 && doneAt == 0; ++turns) {
      command();
      ASSERT_TRUE(p.t->Turn());
      p.form->ShowNow();
      if (p.form->FState == kStateReady && !p.t->FContactsDue && p.t->FReadAgain.listsDue.empty() &&
          p.files.written["phonebook.txt"] > 0)
        doneAt = p.fp.clock.now;
    }
    ASSERT_NE(doneAt, 0u);
    RecordProperty("whole_read_ms_every_" + std::to_string(period / 1000) + "s",
                   static_cast<int>(doneAt - start));
    if (period == 12000) EXPECT_LE(doneAt - start, 120000u);
    // Every chunk read once: a resumed read is the whole read.
    EXPECT_EQ(p.Reads("ME"), 100u);
    EXPECT_EQ(p.Count([](const std::string& c) { return c == "AT+CPBS=\"ME\";+CPBR=1,10"; }), 1u);
    EXPECT_EQ(Read(p.dir / "phonepics" / "phonebook.txt"), whole);
    EXPECT_EQ(p.Files(), ref.Files());
  }
}

// After every call the three lists are read again, once the phone has been
// ready for 5 s: no ME read, no "reading contacts".
enum class CallKind { Missed, Answered, Dialled, RingDuringLists, CommandDuringLists };

struct CallRow {
  const char* name;
  CallKind kind;
};

class ListsAfterCall : public ::testing::TestWithParam<CallRow> {};

TEST_P(ListsAfterCall, ReadOnceTheCallHasEndedWithTheStateReady) {
  const CallRow& row = GetParam();
  Program p(std::string("lists_") + row.name);
  p.phone.ringTimeoutMs = 9000;  // a caller who gives up: a missed call
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  p.RunFor(10000);
  const std::size_t before = p.tap.commands.size();
  const std::size_t meBefore = p.Reads("ME");
  if (row.kind == CallKind::Dialled) {
    p.Host(std::string("DIAL") + kDial);
    ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateConnected; }));
    p.Host("CANCEL");
  } else {
    p.phone.IncomingCall(kCaller);
    ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateRinging; }));
    if (row.kind != CallKind::Missed) {
      p.Host("ANSWER");
      ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateConnected; }));
      p.phone.RemoteHangup();
    }
  }
  // Nothing is read while the call is up.
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  EXPECT_EQ(p.Reads("MC", before) + p.Reads("RC", before) + p.Reads("LD", before), 0u);
  const std::uint64_t endedAt = p.fp.clock.now;
  const std::size_t afterCall = p.tap.commands.size();

  bool interrupted = false;
  p.tap.onCommand = [&](const std::string& cmd) {
    if (interrupted || cmd != "AT+CPBS=\"RC\";+CPBR=1,10") return;
    interrupted = true;
    if (row.kind == CallKind::RingDuringLists) {
      p.tap.SlipAfter(1, "\r\n+CRING: VOICE\r\n\r\n+CLIP: \"" + std::string(kCaller) + "\",145\r\n");
      p.phone.IncomingCall(kCaller);
    } else if (row.kind == CallKind::CommandDuringLists) {
      p.Host("CANCEL");
    }
  };
  const bool stopped = row.kind == CallKind::RingDuringLists || row.kind == CallKind::CommandDuringLists;
  std::vector<int> shown;
  std::uint64_t listsAt = 0;
  for (int i = 0; i < 400 && listsAt == 0; ++i) {
    ASSERT_TRUE(p.t->Turn());
    p.form->ShowNow();
    if (shown.empty() || shown.back() != p.form->FState) shown.push_back(p.form->FState);
    if (p.Reads("LD", afterCall) > 0) listsAt = p.fp.clock.now;
    if (stopped && interrupted && p.form->FState == kStateRinging) {
      p.Host("ANSWER");
      ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateConnected; }));
      p.phone.RemoteHangup();
      ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
    }
  }
  ASSERT_NE(listsAt, 0u);
  if (!stopped) {
    EXPECT_GE(listsAt - endedAt, kContactsRetryMs - 1000);
    EXPECT_LE(listsAt - endedAt, 25000u);
    EXPECT_EQ(shown, std::vector<int>{kStateReady});
  } else {
    EXPECT_TRUE(interrupted);
    // The read that gave way wrote nothing of RC; RC and LD come later.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), kStateReadingContacts), 0);
  }
  ASSERT_TRUE(p.TurnUntil([&] { return p.tap.commands.back().rfind("AT+CPAS", 0) == 0; }));
  // The dialogue: the lists' own commands, no ME read, no phonebook probe.
  EXPECT_EQ(p.Reads("ME"), meBefore);
  EXPECT_EQ(p.Count([](const std::string& c) { return c == "AT+CPBS=\"ME\";+CPBR=?"; }, afterCall), 0u);
  EXPECT_EQ(p.t->FReadAgain.listsDue, std::vector<std::string>{});
  // The files: what a whole read of the phone as it is now writes.
  Program ref(std::string("lists_ref_") + row.name);
  for (const char* st : {"ME", "MC", "RC", "LD"}) ref.phone.Book(st) = p.phone.Book(st);
  ASSERT_TRUE(ref.TurnUntil([&] { return ref.form->FState == kStateReady; }));
  EXPECT_EQ(p.Files(), ref.Files());
  EXPECT_NE(p.Files(), WholeReadFiles());
}

INSTANTIATE_TEST_SUITE_P(Calls, ListsAfterCall,
                         ::testing::Values(CallRow{"missed", CallKind::Missed},
                                           CallRow{"answered", CallKind::Answered},
                                           CallRow{"dialled", CallKind::Dialled},
                                           CallRow{"ring_during_lists", CallKind::RingDuringLists},
                                           CallRow{"command_during_lists",
                                                   CallKind::CommandDuringLists}),
                         [](const auto& info) { return std::string(info.param.name); });

// A power suspend that comes during the lists stops them at the next
// exchange, so that the worker holds at once; they are due after it.
TEST(ListsAfterCallSuspend, APowerSuspendStopsTheRead) {
  Program p("lists_suspend");
  p.phone.ringTimeoutMs = 6000;
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  p.phone.IncomingCall("+79990000555");
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateRinging; }));
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  const std::size_t from = p.tap.commands.size();
  p.tap.onCommand = [&](const std::string& cmd) {
    if (cmd == "AT+CPBS=\"MC\";+CPBR=1,10") p.t->Suspend();
  };
  ASSERT_TRUE(p.TurnUntil([&] { return p.t->HoldRequested(); }));
  EXPECT_EQ(p.tap.commands.back(), "AT+CPBS=\"MC\";+CPBR=1,10");
  EXPECT_EQ(p.Reads("MC", from), 1u);
  EXPECT_EQ(p.Reads("RC", from) + p.Reads("LD", from), 0u);
  EXPECT_EQ(p.t->FReadAgain.listsDue, (std::vector<std::string>{"MC", "RC", "LD"}));
}

// A phonebook that stays busy holds up no call list: the lists after a
// call are read while the next phonebook read waits out its back-off.
TEST(ListsAfterCallBusyPhonebook, ReadDuringTheBackOff) {
  Program p("lists_busy");
  p.phone.Book("ME").refuse = phonesim::Refusal::Cme(14);
  p.phone.ringTimeoutMs = 6000;
  p.RunFor(2 * 60 * 1000);  // the back-off is at its 60 s step
  const std::size_t phases = p.t->FReadAgain.busyPhases;
  p.phone.IncomingCall("+79990000555");
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateRinging; }));
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  const std::uint64_t endedAt = p.fp.clock.now;
  ASSERT_TRUE(p.TurnUntil([&] {
    return Read(p.dir / "phonepics" / "phonebookMC.txt").find("+79990000555") != std::string::npos;
  }));
  EXPECT_LE(p.fp.clock.now - endedAt, 10000u);
  EXPECT_EQ(p.t->FReadAgain.busyPhases, static_cast<int>(phases));  // no phonebook read for it
}

// ME's counts are asked every 2 minutes of quiet; a changed count reads the
// phonebook again.
TEST(CountCheck, EveryTwoMinutesOfQuietNeverInACallAndAChangeReadsAgain) {
  Program p("count_check");
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  const std::uint64_t readAt = p.fp.clock.now;
  auto checks = [&](std::size_t from) {
    return p.Count([](const std::string& c) { return c == "AT+CPBS=\"ME\";+CPBR=?"; }, from);
  };
  const std::size_t start = p.tap.commands.size();
  // Not before 2 minutes, then once, then again 2 minutes later.
  p.RunFor(kCountCheckMs - 3000);
  EXPECT_EQ(checks(start), 0u);
  std::uint64_t firstAt = 0;
  ASSERT_TRUE(p.TurnUntil([&] { firstAt = p.fp.clock.now; return checks(start) == 1; }));
  EXPECT_GE(firstAt - readAt, kCountCheckMs);
  EXPECT_LE(firstAt - readAt, kCountCheckMs + 2000);
  EXPECT_EQ(p.tap.commands.back(), "AT+CPBS?");
  p.RunFor(kCountCheckMs - 3000);
  EXPECT_EQ(checks(start), 1u);
  p.RunFor(5000);
  EXPECT_EQ(checks(start), 2u);
  // A call of three minutes: no check while it is up.
  p.phone.IncomingCall(kCaller);
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateRinging; }));
  p.Host("ANSWER");
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateConnected; }));
  const std::size_t inCall = p.tap.commands.size();
  p.RunFor(3 * 60 * 1000);
  EXPECT_EQ(checks(inCall), 0u);
  EXPECT_EQ(p.form->FState, kStateConnected);
  p.phone.RemoteHangup();
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  // A contact saved on the phone: named at the next check, with one read.
  p.phone.AddEntry("ME", "+79990000888", "Saved at a stop");
  const std::size_t saved = p.tap.commands.size();
  const std::uint64_t savedAt = p.fp.clock.now;
  const std::size_t shownFrom = p.main.states.size() - 1;
  ASSERT_TRUE(p.TurnUntil([&] {
    return Read(p.dir / "phonepics" / "phonebook.txt").find("LST+79990000888||Saved at a stop") !=
           std::string::npos;
  }, 2000));
  EXPECT_LE(p.fp.clock.now - savedAt, 3u * 60 * 1000);
  EXPECT_EQ(p.Shown(shownFrom), (std::vector<int>{kStateReady, kStateReadingContacts, kStateReady}));
  EXPECT_EQ(p.Count([](const std::string& c) { return c == "AT+CPBS=\"ME\";+CPBR=1,10"; }, saved), 1u);
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  EXPECT_EQ(FindName(*p.form, NumberTail("+79990000888")), "Saved at a stop");
}

// A phone that reads one entry at a time: its file is a chunk phone's.
struct SingleRow {
  const char* name;
  phonesim::Refusal refusal;
  std::vector<int> at;  // chunks refused: those holding these indexes; none: all
};

class OneAtATime : public ::testing::TestWithParam<SingleRow> {};

TEST_P(OneAtATime, RefusedChunksAreReadIndexByIndex) {
  const SingleRow& row = GetParam();
  Program p(std::string("single_") + row.name);
  p.phone.refuseMulti = row.refusal;
  p.phone.refuseMultiAt = row.at;
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }, 2000));
  EXPECT_EQ(p.Files(), WholeReadFiles());
  EXPECT_FALSE(p.t->FContactsDue);
  const auto& cmds = p.tap.commands;
  auto sent = [&](const std::string& c) { return std::count(cmds.begin(), cmds.end(), c); };
  if (row.at.empty()) {
    // Two chunks needed it: ME is read index by index from the third on.
    EXPECT_EQ(sent("AT+CPBS=\"ME\";+CPBR=1"), 1);
    EXPECT_EQ(sent("AT+CPBS=\"ME\";+CPBR=35"), 1);
    EXPECT_EQ(sent("AT+CPBS=\"ME\";+CPBR=36"), 0);  // all 35 in hand
    const bool plain = row.refusal.kind == phonesim::Refusal::kError;
    // A plain ERROR is an empty range until the chunks are done.
    EXPECT_EQ(sent("AT+CPBS=\"ME\";+CPBR=21,30"), plain ? 1 : 0);
    EXPECT_EQ(p.t->FReadAgain.memory.singleReads.empty(), false);
  } else {
    // Only the refused chunk, index by index; the others whole.
    EXPECT_EQ(sent("AT+CPBS=\"ME\";+CPBR=21,30"), 1);
    for (int i = 11; i <= 20; ++i) EXPECT_EQ(sent("AT+CPBS=\"ME\";+CPBR=" + std::to_string(i)), 1);
    EXPECT_EQ(sent("AT+CPBS=\"ME\";+CPBR=21"), 0);
    EXPECT_EQ(sent("AT+CPBS=\"ME\";+CPBR=1"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phone, OneAtATime,
    ::testing::Values(SingleRow{"plain_error", phonesim::Refusal::Error(), {}},
                      SingleRow{"cme_4", phonesim::Refusal::Cme(4), {}},
                      SingleRow{"some_chunks_only", phonesim::Refusal::Cme(4), {15}}),
    [](const auto& info) { return std::string(info.param.name); });

// After a move to another port the front end sees one read, as at start:
// the wake that brought the move ends no contacts phase.
TEST(PortMove, OneReadAndOneReadyAfterTheMove) {
  Program p("port_move");
  p.fp.serial.portName = "COM4";  // COM1 does not exist
  p.form->FThread = p.t.get();
  std::vector<int> shown = p.RunFor(3000);
  EXPECT_EQ(shown, std::vector<int>{kStateNoLink});
  ASSERT_TRUE(p.form->UsePort("COM4"));
  const std::size_t from = p.tap.commands.size();
  shown = p.RunFor(30000);
  EXPECT_EQ(shown, (std::vector<int>{kStateNoLink, kStateReadingContacts, kStateReady}));
  EXPECT_EQ(p.Count([](const std::string& c) { return c == "AT+CPBS=\"ME\";+CPBR=1,10"; }, from), 1u);
  EXPECT_EQ(p.Files(), WholeReadFiles());
  p.form->FThread = nullptr;
}

}  // namespace
}  // namespace zept
