// ZEPT's own link, contacts and poll code against the simulated phone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <unistd.h>

#include "Fakes.h"
#include "PhoneModel.h"
#include "Scenario.h"
#include "contacts/Download.h"
#include "contacts/PhonebookFile.h"
#include "monitor/ReadThread.h"

namespace zept::phonesim {
namespace {

namespace fs = std::filesystem;

bool NoContacts(TReadThread&) { return true; }

class WithZept : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("zept_phonesim_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "phonepics");
    fp.exePath = (dir / "ZEPT.exe").string();
    fp.serial.SetPeer(&phone);
    LoadDemo(phone);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string ListFile(const std::string& s) {
    std::ifstream f(dir / "phonepics" / ("phonebook" + s + ".txt"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  fs::path dir;
  fakes::FakePlatform fp;
  PhoneModel phone;
};

TEST_F(WithZept, ContactsPhaseReadsTheDemoPhone) {
  TComPort port(fp.Get());
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  ASSERT_TRUE(InitPhone(port));
  TPhonebook book, synced;
  bool loadFromFile = false;
  std::uint8_t state = 5;
  ASSERT_TRUE(RunContactsPhase(port, *fp.ansi, *fp.files, book, loadFromFile, state, [&] {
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
  TComPort port(fp.Get());
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  ASSERT_TRUE(InitPhone(port));
  TPhonebook book;
  bool loadFromFile = false;
  std::uint8_t state = 5;
  EXPECT_TRUE(RunContactsPhase(port, *fp.ansi, *fp.files, book, loadFromFile, state, [] { return true; }));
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

// One connection of ZEPT to a phone: InitPhone, the contacts phase with the
// window's part played on files (save after a download, load in its place),
// then one poll cycle.
struct Connection {
  Connection(PhoneModel& phone, const fs::path& dir) : dir(dir) {
    fp.exePath = (dir / "ZEPT.exe").string();
    fp.serial.SetPeer(&phone);
    t = std::make_unique<TReadThread>(fp.Get(), true, NoContacts);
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
    t->FState = 5;
    const bool ok = RunContactsPhase(t->FPort, *fp.ansi, *fp.files, t->FPhonebook,
                                     t->FLoadFromFile, t->FState, [&] {
                                       if (t->FLoadFromFile) ReadPhonebookFile(book, t->FPhonebook);
                                       else WritePhonebookFile(*fp.files, book, t->FPhonebook);
                                       return true;
                                     });
    if (!ok || t->FState != 0) return false;
    t->FPollCounter = 0;
    const std::size_t before = fp.serial.written.size();
    polled = PollPhone(*t) == kLinkDone &&
             fp.serial.written.find("AT+CPAS;+CLCC;+CBC;+CSQ\r\n", before) != std::string::npos;
    return true;
  }
  fs::path dir;
  fakes::FakePlatform fp;
  std::unique_ptr<TReadThread> t;
  bool polled = false;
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
      EXPECT_FALSE(c.t->FLoadFromFile);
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
    EXPECT_EQ(c.t->FLoadFromFile, row.keepsStored);
    EXPECT_EQ(c.File("phonebook.txt"), row.keepsStored ? stored : row.written);
    if (row.keepsStored) {
      ASSERT_EQ(c.t->FPhonebook.Items.Count(), 1u);
      EXPECT_EQ(c.t->FPhonebook.Items.begin()->first, "Stored");
    }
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

}  // namespace
}  // namespace zept::phonesim
