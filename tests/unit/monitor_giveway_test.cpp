// The contacts phase gives way: a ring or a host command that comes while
// the contacts are read stops the phase at the end of the exchange in
// progress, the stored phonebook stands in, the call or command is served
// at once, and the contacts are read again, whole, once the phone has been
// ready for a while. Whole loop turns against the phone model, on the
// virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "PhoneModel.h"
#include "TempDir.h"
#include "app/Unit1.h"
#include "contacts/CallerId.h"
#include "contacts/PhonebookFile.h"
#include "monitor/ReadThread.h"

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

// One program: its folder, window, monitor and the phone.
struct Program {
  explicit Program(const std::string& name) : tmp("giveway-" + name), tap(phone) {
    fp.exePath = tmp.MakeProgramFolder();
    FillPhone(phone);
    fp.serial.SetPeer(&tap);
    form = std::make_unique<TZEPT_Form>(fp.Get(), false);
    t = std::make_unique<TReadThread>(fp.Get(), true, &ReadContacts);
    ConnectThread(*t, *form);
    t->FPortName = form->FPortName;
  }
  ~Program() {
    t.reset();
    form.reset();
  }
  bool TurnUntil(const std::function<bool()>& done, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (!t->Turn()) return false;
      form->ShowNow();
      if (done()) return true;
    }
    return false;
  }
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out;
    for (const char* f : kFiles) out[f] = Read(dir / "phonepics" / f);
    return out;
  }
  void Host(const std::string& text) {
    form->WMCopyData(text.data(), static_cast<std::uint32_t>(text.size()), [] {});
  }

  fakes::TempDir tmp;
  const fs::path dir = tmp.path();
  fakes::FakePlatform fp;
  PhoneModel phone;
  Tap tap;
  std::unique_ptr<TZEPT_Form> form;
  std::unique_ptr<TReadThread> t;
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

  // Ready again: after 5 s of it "reading contacts" shows, the phase runs
  // from its start and writes what a whole read writes.
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  const bool call = ring || row.trigger == Trigger::Dial;
  const std::uint64_t readyAt = call ? p.fp.clock.now : phaseEndAt;
  const std::size_t readyCmds = p.tap.commands.size();
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReadingContacts; }));
  const std::uint64_t againAt = p.fp.clock.now;
  EXPECT_GE(againAt - readyAt, kContactsRetryMs - 1000);
  EXPECT_LE(againAt - readyAt, 10000u);
  ASSERT_TRUE(p.TurnUntil([&] { return p.form->FState == kStateReady; }));
  const auto& all = p.tap.commands;
  const auto probe = std::find(all.begin() + readyCmds, all.end(), "AT+CPBS=\"ME\";+CPBR=?");
  ASSERT_NE(probe, all.end());
  EXPECT_EQ(*(probe + 1), "AT+CPBS=\"ME\";+CPBR=?");  // from the start: probe, then ME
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

}  // namespace
}  // namespace zept
