// ZEPT's own link, contacts and poll code against the simulated phone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <unistd.h>

#include "Fakes.h"
#include "PhoneModel.h"
#include "Scenario.h"
#include "contacts/Contacts.h"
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

}  // namespace
}  // namespace zept::phonesim
