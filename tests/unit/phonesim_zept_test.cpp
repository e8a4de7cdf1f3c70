// ZEPT's own link, contacts and poll code against the simulated phone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <unistd.h>

#include "Fakes.h"
#include "PhaseRun.h"
#include "PhoneModel.h"
#include "Scenario.h"
#include "TempDir.h"
#include "contacts/CallerId.h"
#include "contacts/Download.h"
#include "contacts/PhonebookFile.h"
#include "monitor/PollPhone.h"
#include "monitor/ReadThread.h"
#include "text/Strings.h"

namespace zept::phonesim {
namespace {

namespace fs = std::filesystem;

bool NoContacts(TReadThread&) { return true; }

class WithZept : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.exePath = tmp.MakeProgramFolder();
    fp.serial.SetPeer(&phone);
    LoadDemo(phone);
  }

  std::string ListFile(const std::string& s) {
    std::ifstream f(dir / "phonepics" / ("phonebook" + s + ".txt"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  fakes::TempDir tmp{"phonesim"};
  const fs::path dir = tmp.path();
  fakes::FakePlatform fp;
  PhoneModel phone;
};

TEST_F(WithZept, ContactsPhaseReadsTheDemoPhone) {
  fakes::PhaseThread phase(fp.Get());
  TComPort& port = phase.thread.FPort;
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  ASSERT_TRUE(InitPhone(port));
  TPhonebook book, synced;
  bool loadFromFile = false;
  std::uint8_t state = 5;
  ASSERT_TRUE(fakes::RunPhase(phase, book, loadFromFile, state, [&] {
    synced = book;
    return true;
  }));
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(loadFromFile);
  ASSERT_EQ(synced.Items.Count(), 6u);
  // Иван Петров, from UCS2 on the wire to Windows-1251 in the phonebook.
  const std::string ivan = "\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2";
  bool found = false;
  for (const auto& [name, item] : synced.Items)
    if (name == ivan) found = item.Number == "+79990000001";
  EXPECT_TRUE(found);
  EXPECT_NE(ListFile("LD").find("88005553535"), std::string::npos);
  EXPECT_NE(ListFile("MC").find("+79037778899"), std::string::npos);
  // Each storage: range, status, then one chunk of ten for its few entries.
  int chunks = 0;
  for (const std::string& c : phone.Commands()) chunks += c.find(";+CPBR=1,10") != std::string::npos;
  EXPECT_EQ(chunks, 4);
}

TEST_F(WithZept, ContactsPhaseFallsBackWhenTheProbeIsRefused) {
  phone.refuseProbe = Refusal::Cme(3);
  fakes::PhaseThread phase(fp.Get());
  TComPort& port = phase.thread.FPort;
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  ASSERT_TRUE(InitPhone(port));
  TPhonebook book;
  bool loadFromFile = false;
  std::uint8_t state = 5;
  EXPECT_TRUE(fakes::RunPhase(phase, book, loadFromFile, state, [] { return true; }));
  EXPECT_TRUE(loadFromFile);
  for (const std::string& c : phone.Commands()) EXPECT_EQ(c.find("+CPBR=1,"), std::string::npos) << c;
}

TEST_F(WithZept, IncomingCallAnsweredAndEndedThroughThePollCycle) {
  auto t = std::make_unique<TReadThread>(fp.Get(), true, NoContacts);
  t->FAnswerCmd = "ATA";
  ASSERT_TRUE(t->FPort.Open(false, false, "COM1"));
  ASSERT_TRUE(InitPhone(t->FPort));
  t->FPollCounter = 0;
  auto pollUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 40 && !done(); ++i) ASSERT_EQ(PollPhone(*t), kLinkDone);
    ASSERT_TRUE(done());
  };
  pollUntil([&] { return t->FBattery == 80 && t->FSignal == 17 && t->FState == 0; });

  const std::uint64_t ring = fp.clock.now + 1000;
  phone.At(ring, [&] { phone.IncomingCall("+79161234567", RingType::kUnknown); });
  pollUntil([&] { return t->FState == 6 && t->FNumber == "+79161234567"; });
  EXPECT_TRUE(t->FRingSeen);  // taken from +CRING: UNKNOWN and +CLIP

  t->FCommand = 1;
  pollUntil([&] { return t->FState == 4; });
  EXPECT_EQ(phone.Calls().at(0).stat, Call::kActive);

  phone.RemoteHangup();
  pollUntil([&] { return t->FState == 0; });
  EXPECT_TRUE(phone.Calls().empty());
  EXPECT_EQ(phone.Book("RC").entries.at(1).number, "+79161234567");
}

// Each connection remembers its own answer to at+cscs="UCS2".
TEST_F(WithZept, InitPhoneKeepsTheCharsetAnswer) {
  TComPort port(fp.Get());
  for (const bool refused : {true, false, true}) {
    SCOPED_TRACE(refused);
    phone.refuseCharset = refused ? Refusal::Cme(4) : Refusal::None();
    ASSERT_TRUE(port.Open(false, false, "COM1"));
    ASSERT_TRUE(InitPhone(port));
    EXPECT_EQ(port.FUcs2, !refused);
    port.Close();
    phone.Return();
  }
  phone.overrides["Z"] = "\r\nERROR\r\n";  // no initialisation: no UCS2 either
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  port.FUcs2 = true;
  EXPECT_FALSE(InitPhone(port));
  EXPECT_FALSE(port.FUcs2);
}

// A dial line cut by the write time-out (a stalled link) is a failed step:
// not shown as dialling, and the cut start of it, still in the phone's line
// buffer, never becomes part of a command after the reconnection.
TEST_F(WithZept, ADialLineCutByTheWriteTimeOutIsAFailedStep) {
  auto t = std::make_unique<TReadThread>(fp.Get(), true, NoContacts);
  t->FDialCmd = "ATD";
  ASSERT_TRUE(t->FPort.Open(false, false, "COM1"));
  ASSERT_TRUE(InitPhone(t->FPort));
  t->FPollCounter = 0;
  for (int i = 0; i < 40 && t->FBattery != 80; ++i) ASSERT_EQ(PollPhone(*t), kLinkDone);
  ASSERT_EQ(t->FState, 0);

  t->FOrderNumber = "+79161234567";
  t->FCommand = kCommandDial;
  fp.serial.writeLimit = 10;  // "ATD+791612" goes out
  EXPECT_EQ(PollPhone(*t), kLinkSendFailed);
  EXPECT_EQ(t->FState, 0) << "shown as dialling";
  EXPECT_EQ(t->FCommand, kCommandNone);

  fp.serial.writeLimit = UINT32_MAX;
  t->FPort.Close();
  ASSERT_TRUE(t->FPort.Open(false, false, "COM1"));
  EXPECT_TRUE(InitPhone(t->FPort));
  EXPECT_TRUE(phone.Calls().empty());
  for (const std::string& c : phone.Commands())
    EXPECT_EQ(c.find("ATD"), std::string::npos) << c;
  EXPECT_EQ(phone.Commands().back(), "at+cscs=\"UCS2\"");
}

// One connection of ZEPT to a phone: InitPhone, the contacts phase with the
// window's part played on files (save after a download, load in its place),
// then one poll cycle.
struct Connection {
  Connection(PhoneModel& phone, const fs::path& dir) : dir(dir) {
    fp.exePath = (dir / "ZEPT.exe").string();
    fp.serial.SetPeer(&phone);
    phase = std::make_unique<fakes::PhaseThread>(fp.Get());
    t = &phase->thread;
  }
  std::string File(const std::string& name) const {
    std::ifstream f(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The contacts phase's result; `polled` tells whether a status query
  // followed it on the wire.
  bool Run() {
    if (!t->FPort.Open(false, false, "COM1") || !InitPhone(t->FPort)) return false;
    const std::string book = (dir / "phonebook.txt").string();
    // The window's phonebook: the file at start, then each complete read.
    ReadPhonebookFile(*fp.files, book, window);
    t->FState = 5;
    const bool ok = fakes::RunPhase(
        *phase, t->FPhonebook, loadFromFile, t->FState,
        [&] {
          if (!loadFromFile) window = t->FPhonebook;
          return true;
        },
        &readAgain, book);
    if (!ok || t->FState != 0) return false;
    t->FPollCounter = 0;
    const std::size_t before = fp.serial.written.size();
    polled = PollPhone(*t) == kLinkDone &&
             fp.serial.written.find("AT+CPAS;+CLCC;+CBC;+CSQ\r\n", before) != std::string::npos;
    return true;
  }
  // A call rings from `number` ("" withheld) and is seen by the poll
  // cycle; the name the window's phonebook gives it. The far end then hangs up.
  std::string NameOfRing(PhoneModel& phone, const std::string& number) {
    phone.IncomingCall(number);
    std::string name = "(no ring seen)";
    for (int i = 0; i < 20; ++i) {
      if (PollPhone(*t) != kLinkDone) break;
      if (t->FState == 6 && t->FRingSeen && t->FNumber == number) {
        name = FindNameIn(window, NumberTail(t->FNumber));
        break;
      }
    }
    phone.RemoteHangup();
    for (int i = 0; i < 20 && t->FState != 0; ++i)
      if (PollPhone(*t) != kLinkDone) break;
    return name;
  }
  fs::path dir;
  fakes::FakePlatform fp;
  std::unique_ptr<fakes::PhaseThread> phase;
  TReadThread* t = nullptr;
  bool polled = false;
  bool readAgain = false;
  bool loadFromFile = false;
  TPhonebook window;
};

std::vector<std::string> ChunksOf(const PhoneModel& phone) {
  std::vector<std::string> out;
  for (const std::string& c : phone.Commands()) {
    const std::size_t at = c.find(";+CPBR=");
    if (at != std::string::npos && c[at + 7] != '?') out.push_back(c.substr(9, 2) + ":" + c.substr(at + 7));
  }
  return out;
}

// Phones report an empty range with whatever error line they use; ZEPT
// takes each as an empty chunk, reads every storage once and polls.
TEST_F(WithZept, EmptyRangesAnsweredWithErrorLines) {
  const std::vector<std::pair<const char*, Refusal>> shapes = {
      {"plain ERROR", Refusal::Error()},
      {"+CME ERROR: 22", Refusal::Cme(22)},
      {"+CME ERROR: not found", Refusal::CmeText("not found")},
  };
  for (const auto& [what, refusal] : shapes) {
    for (const std::string gapIn : {"ME", "MC"}) {
      SCOPED_TRACE(std::string(what) + ", gap in " + gapIn);
      PhoneModel p;
      p.refuseEmptyChunk = refusal;
      for (int i : {1, 2, 3}) p.AddEntry("ME", "+7999000000" + std::to_string(i), "N" + std::to_string(i));
      if (gapIn == "ME") p.AddEntry("ME", "+79990000025", "N4", "", 25);
      p.AddEntry("MC", "89990000012", "Office", "0", gapIn == "MC" ? 12 : 1);
      fs::remove(dir / "phonebook.txt");
      Connection c(p, dir);
      ASSERT_TRUE(c.Run());
      EXPECT_TRUE(c.polled);
      EXPECT_FALSE(c.loadFromFile);
      std::vector<std::string> want =
          gapIn == "ME" ? std::vector<std::string>{"ME:1,10", "ME:11,20", "ME:21,30", "MC:1,10"}
                        : std::vector<std::string>{"ME:1,10", "MC:1,10", "MC:11,20"};
      for (const char* list : {"RC", "LD"})  // empty: read up to the total of 30
        for (const char* range : {"1,10", "11,20", "21,30"}) want.push_back(std::string(list) + ":" + range);
      EXPECT_EQ(ChunksOf(p), want);
      EXPECT_EQ(c.File("phonebook.txt"),
                "0\r\nLST+79990000001||N1\r\nLST+79990000002||N2\r\nLST+79990000003||N3\r\n" +
                    std::string(gapIn == "ME" ? "LST+79990000025||N4\r\n" : ""));
      EXPECT_EQ(ListFile("MC"), "0\r\nLST89990000012||" + std::string(gapIn == "MC" ? "12" : "01") +
                                    ".Office\r\n");
      EXPECT_EQ(ListFile("RC"), "0\r\n");
    }
  }
}

// Shapes of real phones, each in the scenario language: the phase ends in
// polling, phonebook.txt holds what the phone gave or is left as it was.
TEST_F(WithZept, RealPhoneShapes) {
  const std::string stored = "0\r\nLST+79990000009||Stored\r\n";
  struct Row {
    const char* what;
    const char* scenario;
    bool keepsStored;     // the phone's phonebook not readable: the file stays
    std::string written;  // else phonebook.txt afterwards
  };
  const std::vector<Row> rows = {
      {"charset refused, names in its own set",
       "refuse charset error\ncontact +79990000001 Ivan\ncontact 89990000002 BOOKING\n"
       "contact 89990000003 Anna\n",
       false, "0\r\nLST89990000003||Anna\r\nLST89990000002||BOOKING\r\nLST+79990000001||Ivan\r\n"},
      {"trailing fields on ME", "entry ME next +79990000001 Ivan 0\nentry ME next 89990000002 Office 0,1\n",
       false, "0\r\nLST+79990000001||Ivan\r\nLST89990000002||Office\r\n"},
      {"a contact with two numbers", "contact +79990000001 Ivan\ncontact 89990000002 Ivan\n", false,
       "0\r\nLST+79990000001||Ivan\r\nLST89990000002||Ivan\r\n"},
      {"no +CMEE: plain ERROR to empty ranges", "refuse empty-chunk error\ncontact 1 A\nentry ME 40 2 B\n",
       false, "0\r\nLST1||A\r\nLST2||B\r\n"},
      {"counts missing", "set storage-counts missing\ncontact 1 A\n", true, ""},
      {"counts no numbers", "set storage-counts garbled\ncontact 1 A\n", true, ""},
      {"slow first line", "set reply-delay 2000\ncontact 1 A\n", false, "0\r\nLST1||A\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PhoneModel p;
    EventSink sink;
    std::istringstream in(row.scenario);
    std::string error;
    ASSERT_TRUE(LoadScenario(p, in, sink, error)) << error;
    std::ofstream(dir / "phonebook.txt", std::ios::binary) << stored;
    Connection c(p, dir);
    ASSERT_TRUE(c.Run());
    EXPECT_TRUE(c.polled);
    EXPECT_EQ(c.loadFromFile, row.keepsStored);
    EXPECT_EQ(c.File("phonebook.txt"), row.keepsStored ? stored : row.written);
    if (row.keepsStored) {
      ASSERT_EQ(c.window.Items.Count(), 1u);
      EXPECT_EQ(c.window.Items.begin()->first, "Stored");
    }
  }
}

// Phonebook replies in the shapes captured from phones in the field, each
// played by the model: what phonebook.txt and the call-list files hold
// afterwards, and whom ZEPT names for a ring from a number of the book, from
// an unknown number and from a withheld one.
TEST_F(WithZept, CapturedShapesNameTheCallerRight) {
  const std::string stored = "0\r\nLST+79990000009||Stored\r\n";
  const std::string old = "0\r\nLST1||01.Old\r\n";
  struct Row {
    const char* what;
    const char* scenario;
    std::string phonebook;           // phonebook.txt afterwards ("" stored kept)
    std::vector<std::string> lists;  // MC, RC, LD afterwards ("" old kept)
    std::string bookNumber, bookName;
    bool readAgain;
  };
  const std::vector<Row> rows = {
      // Feature phones list a contact that has only an e-mail address or a
      // note as an entry with an empty number (UCS2 name), and some list a
      // withheld missed call the same way.
      {"empty numbers, UCS2 names",
       "entry ME 1 +79990000001 \"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\"\n"
       "entry ME 16 \"\" Svetlana\nentry MC 1 \"\" \"\" 0\n",
       "0\r\nLST||Svetlana\r\nLST+79990000001||\xC8\xE2\xE0\xED\r\n",
       {"0\r\nLST||01.\r\n", "0\r\n", "0\r\n"}, "+79990000001", "\xC8\xE2\xE0\xED", false},
      // Some feature phones in UCS2 mode send the number field in UCS2 hex as
      // well: +CPBR: 1,"002B0037...",145,"0049...".
      {"UCS2 numbers",
       "set numbers-in-charset on\ncontact +79990000001 Ivan\ncontact *100# Balance\n"
       "entry LD 1 89990000002 Office 0\n",
       "0\r\nLST*100#||Balance\r\nLST+79990000001||Ivan\r\n",
       {"0\r\n", "0\r\n", "0\r\nLST89990000002||01.Office\r\n"}, "+79990000001", "Ivan", false},
      // Phones that read 27.007's <number> as text in the selected set send
      // the ring's and the call list's numbers in UCS2 hex too; a number with
      // a pause and an extension is read as the phone holds it.
      {"UCS2 numbers in rings and calls",
       "set numbers-in-charset on\nset report-numbers-in-charset on\n"
       "contact +79990000001 Ivan\ncontact +74951234567p123 \"Office ext\"\n",
       "0\r\nLST+79990000001||Ivan\r\nLST+74951234567p123||Office ext\r\n",
       {"0\r\n", "0\r\n", "0\r\n"}, "+79990000001", "Ivan", false},
      // Phones without UCS2 (older handsets, many USB modems) refuse
      // at+cscs="UCS2" and send names in their own set: Latin names of hex
      // letters and names of digits only are names.
      {"charset refused, hex-letter and digit names",
       "refuse charset error\ncontact 89990000001 ABBA\ncontact 89990000002 Cafe\n"
       "contact 89990000003 2000\ncontact 89990000004 0041\ncontact 89990000005 Baba\n",
       "0\r\nLST89990000004||0041\r\nLST89990000003||2000\r\nLST89990000001||ABBA\r\n"
       "LST89990000005||Baba\r\nLST89990000002||Cafe\r\n",
       {"0\r\n", "0\r\n", "0\r\n"}, "+79990000002", "Cafe", false},
      // A cellular module whose SIM is still busy after power-on gives good
      // counts and then +CME ERROR: 14 to every read.
      {"+CME ERROR: 14 on every chunk", "refuse chunk cme 14\ncontact +79990000001 Ivan\n"
       "entry MC 1 89990000002 Office 0\n", "", {"", "", ""}, "+79990000009", "Stored", true},
      // The same without +CMEE: a plain ERROR to every chunk, though the
      // phone counts entries in use.
      {"ERROR on every chunk of a phonebook in use",
       "refuse chunk error\ncontact +79990000001 Ivan\n", "", {"", "", ""}, "+79990000009",
       "Stored", true},
      // A USB modem whose SIM phonebook has one place: +CPBR: (1-1),40,20.
      {"range (1-1)", "size ME 1\nentry ME 1 +79990000001 Ivan\n",
       "0\r\nLST+79990000001||Ivan\r\n", {"0\r\n", "0\r\n", "0\r\n"}, "89990000001", "Ivan",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PhoneModel p;
    EventSink sink;
    std::istringstream in(row.scenario);
    std::string error;
    ASSERT_TRUE(LoadScenario(p, in, sink, error)) << error;
    std::ofstream(dir / "phonebook.txt", std::ios::binary) << stored;
    for (const char* list : {"MC", "RC", "LD"})
      std::ofstream(dir / "phonepics" / ("phonebook" + std::string(list) + ".txt"),
                    std::ios::binary)
          << old;
    Connection c(p, dir);
    ASSERT_TRUE(c.Run());
    EXPECT_TRUE(c.polled);
    EXPECT_EQ(c.readAgain, row.readAgain);
    EXPECT_EQ(c.File("phonebook.txt"), row.phonebook.empty() ? stored : row.phonebook);
    const char* lists[] = {"MC", "RC", "LD"};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(ListFile(lists[i]), row.lists[i].empty() ? old : row.lists[i]) << lists[i];
    EXPECT_EQ(c.NameOfRing(p, row.bookNumber), row.bookName);
    EXPECT_EQ(c.NameOfRing(p, "+79161112233"), "");
    EXPECT_EQ(c.NameOfRing(p, ""), "");  // withheld: +CLIP: "",128
  }
}

// A phone that answers ATZ with a stream of bytes and no LF (20 s of it):
// InitPhone fails after one wait, with one cut line in memory.
TEST_F(WithZept, StreamWithoutLineEnds) {
  PhoneModel p;
  EventSink sink;
  std::string error;
  ASSERT_TRUE(ApplyStatement(p, "override Z \"\"", sink, error)) << error;
  ASSERT_TRUE(ApplyStatement(p, "stream 20000", sink, error)) << error;
  fp.serial.SetPeer(&p);
  TComPort port(fp.Get());
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  std::string reply;
  const std::uint64_t t0 = fp.clock.now;
  EXPECT_EQ(Exchange(port, "ATZ", reply), TExchangeEnd::Silence);
  EXPECT_LE(fp.clock.now - t0, 3000u + 100u + 600u);
  EXPECT_EQ(reply.size(), kMaxLineLength);
}

// A line of 1 MB without a line end fails every connect while it lasts, and
// the phone's answers to those ATZ queue behind it. The reconnect after it
// drops what the port holds: its answers are its own commands', and the
// contacts are read on it.
TEST_F(WithZept, AReconnectAfterALongLineStartsClean) {
  phone.SetBaud(115200);
  phone.SendGarbage(1u << 20);
  fakes::PhaseThread phase(fp.Get());
  TComPort& port = phase.thread.FPort;
  int connects = 0, failed = 0;
  // As the monitor connects: a reset without an answer closes the port, and
  // the next turn opens it again.
  for (; phone.NextWakeUs() != UINT64_MAX && connects < 100; ++connects) {
    ASSERT_TRUE(port.Open(false, false, "COM1"));
    failed += !InitPhone(port);
    port.Close();
    fp.clock.Sleep(200);
  }
  EXPECT_GT(failed, 10);  // the line lasts about 91 s
  EXPECT_LT(connects, 100);

  ASSERT_TRUE(port.Open(false, false, "COM1"));
  ASSERT_TRUE(InitPhone(port));
  std::string reply;
  ASSERT_EQ(Exchange(port, "AT+CGMI", reply), TExchangeEnd::Ok);
  EXPECT_EQ(TrimControls(reply), "ZEPT");
  ASSERT_EQ(Exchange(port, "AT+CSQ", reply), TExchangeEnd::Ok);
  EXPECT_EQ(TrimControls(reply), "+CSQ: 17,99");
  TPhonebook book, synced;
  bool loadFromFile = true;
  std::uint8_t state = 5;
  ASSERT_TRUE(fakes::RunPhase(phase, book, loadFromFile, state, [&] {
    synced = book;
    return true;
  }));
  EXPECT_FALSE(loadFromFile);
  EXPECT_EQ(synced.Items.Count(), 6u);
}

}  // namespace
}  // namespace zept::phonesim
