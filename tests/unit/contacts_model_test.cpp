// The contacts phase against the phone model, after the real InitPhone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Fakes.h"
#include "PhaseRun.h"
#include "PhoneModel.h"
#include "TempDir.h"
#include "contacts/Download.h"

namespace zept {
namespace {

namespace fs = std::filesystem;

TEST(ContactsOnThePhoneModel, TwentyFiveEntriesAndTheCallLists) {
  fakes::TempDir tmp("model");
  const fs::path dir = tmp.path();
  fakes::FakePlatform fp;
  fp.exePath = tmp.MakeProgramFolder();
  phonesim::PhoneModel phone;
  phone.replyDelayMs = 20;
  phone.refuseEmptyChunk = phonesim::Refusal::Cme(22);
  for (int i = 1; i <= 24; ++i)
    phone.AddEntry("ME", "+7999000" + std::to_string(1000 + i), "Contact " + std::to_string(i));
  phone.AddEntry("ME", "+79990000001", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");  // Иван in UTF-8
  phone.AddEntry("MC", "89990000002", "Office", "0", 12);
  fp.serial.SetPeer(&phone);
  fakes::PhaseThread phase(fp.Get());
  TComPort& port = phase.thread.FPort;
  ASSERT_TRUE(port.Open(false, false, "COM1"));
  ASSERT_TRUE(InitPhone(port));

  TPhonebook book;
  bool loadFromFile = false;
  std::uint8_t state = 5;
  int syncs = 0;
  ASSERT_TRUE(fakes::RunPhase(phase, book, loadFromFile, state, [&] { return ++syncs; }));
  EXPECT_EQ(state, 0);
  EXPECT_EQ(syncs, 1);
  ASSERT_EQ(book.Items.Count(), 25u);
  ASSERT_NE(book.Items.Find("\xC8\xE2\xE0\xED"), nullptr);
  EXPECT_EQ(book.Items.Find("\xC8\xE2\xE0\xED")->Number, "+79990000001");
  ASSERT_NE(book.Items.Find("Contact 24"), nullptr);
  EXPECT_EQ(book.Items.Find("Contact 24")->Number, "+79990001024");

  std::vector<std::string> chunks;
  for (const auto& c : phone.Commands())
    if (c.find("+CPBR=") != std::string::npos && c.find("=?") == std::string::npos)
      chunks.push_back(c);
  EXPECT_EQ(chunks, (std::vector<std::string>{
                        "AT+CPBS=\"ME\";+CPBR=1,10", "AT+CPBS=\"ME\";+CPBR=11,20",
                        "AT+CPBS=\"ME\";+CPBR=21,30", "AT+CPBS=\"MC\";+CPBR=1,10",
                        "AT+CPBS=\"MC\";+CPBR=11,20",
                        // used 0: read up to the total of 30
                        "AT+CPBS=\"RC\";+CPBR=1,10", "AT+CPBS=\"RC\";+CPBR=11,20",
                        "AT+CPBS=\"RC\";+CPBR=21,30", "AT+CPBS=\"LD\";+CPBR=1,10",
                        "AT+CPBS=\"LD\";+CPBR=11,20", "AT+CPBS=\"LD\";+CPBR=21,30"}));
  auto list = [&](const char* s) {
    std::ifstream f(dir / "phonepics" / (std::string("phonebook") + s + ".txt"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(list("MC"), "0\r\nLST89990000002||12.Office\r\n");
  EXPECT_EQ(list("RC"), "0\r\n");
  EXPECT_EQ(list("LD"), "0\r\n");
}

}  // namespace
}  // namespace zept
