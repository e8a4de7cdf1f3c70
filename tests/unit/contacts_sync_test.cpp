#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <memory>

#include "Fakes.h"
#include "TempDir.h"
#include "app/Unit1.h"
#include "contacts/CallerId.h"
#include "monitor/ReadThread.h"
#include "window_thread.h"

namespace zept {
namespace {

namespace fs = std::filesystem;

// Written in the container's own order, from the stored items and not their keys: one contact
// gives "Office=89990000002;", an empty phonebook gives an empty string.
std::string Names(const TPhonebook& b) {
  std::string out;
  for (const auto& e : b.Items) out += e.second.Name + "=" + e.second.Number + ";";
  return out;
}

// The main window and the monitor thread of one program, nothing running.
class Sync : public testing::WindowThreadTest {
 protected:
  void SetUp() override {
    fp.exePath = tmp.MakeProgramFolder();
    Build(fp.Get());
    fp.serial.SetPeer(&peer);
  }
  std::string PhonebookFile() {
    std::ifstream f(form->FPicsPath + "phonebook.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  fakes::TempDir tmp{"sync"};
  const fs::path dir = tmp.path();
  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
};

// The window names callers from its file from the start, and only a
// complete read replaces its phonebook.
TEST_F(Sync, TheFileAtStartThenOnlyACompleteRead) {
  EXPECT_EQ(form->FPicsPath, (dir / "phonepics").string() + kPathDelim);
  EXPECT_EQ(t->FPhonebookFile, PhonebookPath(*form));
  std::ofstream(PhonebookPath(*form), std::ios::binary) << "0\r\nLST+79990000000||Home\r\n";
  TZEPT_Form fresh(fp.Get(), false);
  EXPECT_EQ(Names(fresh.FPhonebook), "Home=+79990000000;");
  EXPECT_EQ(FindName(fresh, NumberTail("89990000000")), "Home");

  // A phone that gives no phonebook: the window keeps what it has, and the
  // thread holds no copy of it.
  ConnectThread(*t, fresh);
  peer.onCommand = [](const std::string&, fakes::ScriptedPeer& p) { p.Send("\r\nERROR\r\n", 5); };
  ASSERT_TRUE(t->FPort.Open(false, false, "COM1"));
  t->FState = 5;
  fs::remove(PhonebookPath(*form));
  ASSERT_TRUE(ReadContacts(*t));
  EXPECT_EQ(Names(fresh.FPhonebook), "Home=+79990000000;");
  EXPECT_EQ(t->FPhonebook.Items.Count(), 0u);
  t->FPort.Close();
}

// A phone with one contact, one missed call and empty RC and LD lists.
void OneContactPhone(fakes::ScriptedPeer& peer) {
  // The selected list has to survive from one command to the next and outlive this function, so
  // the lambda shares ownership of it.
  auto storage = std::make_shared<std::string>();
  peer.onCommand = [storage](const std::string& cmd, fakes::ScriptedPeer& p) {
    std::string& s = *storage;
    // The prefix is 9 characters long, so AT+CPBS="ME" gives "ME". There is no return here: the
    // selection is answered by the chain below as well, for ME and MC with the entry and OK, for
    // RC and LD with the error.
    if (cmd.rfind("AT+CPBS=\"", 0) == 0) s = cmd.substr(9, 2);
    if (cmd == "AT+CPBS?")
      p.Send("\r\n+CPBS: \"" + s + "\"," + (s == "ME" || s == "MC" ? "1" : "0") +
                 ",10\r\n\r\nOK\r\n",
             5);
    else if (cmd.find("+CPBR=?") != std::string::npos)
      p.Send("\r\n+CPBR: (1-10),40,14\r\n\r\nOK\r\n", 5);
    else if (s == "ME")
      p.Send("\r\n+CPBR: 1,\"89990000002\",129,\"004F00660066006900630065\"\r\n\r\nOK\r\n", 5);
    else if (s == "MC")
      p.Send("\r\n+CPBR: 1,\"+79990000001\",145,\"\",0\r\n\r\nOK\r\n", 5);
    else
      p.Send("\r\n+CME ERROR: 22\r\n", 5);
  };
}

// Files that cannot be written keep their old contents, are reported in the
// log, and hold up neither the window's phonebook nor the phase.
TEST_F(Sync, ContactsPhaseWithFilesThatCannotBeWritten) {
  const std::string book = form->FPicsPath + "phonebook.txt";
  const std::string mc = (dir / "phonepics" / "phonebookMC.txt").string();
  const std::string log = (dir / "hardware.log").string();
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  for (bool diskFull : {true, false}) {
    SCOPED_TRACE(diskFull ? "disk full" : "file cannot be replaced");
    std::ofstream(book, std::ios::binary) << "0\r\nLST1||Old\r\n";
    std::ofstream(mc, std::ios::binary) << "0\r\nLST2||01.Old\r\n";
    fs::remove(log);
    fp.disk.freeBytes = diskFull ? 0 : INT64_MAX;
    fp.disk.failReplace = !diskFull;
    OneContactPhone(peer);
    ASSERT_TRUE(t->FPort.Open(false, true, "COM1"));
    t->FPort.FUcs2 = true;
    t->FState = 5;
    EXPECT_TRUE(ReadContacts(*t));
    EXPECT_EQ(t->FState, 0);
    EXPECT_EQ(Names(form->FPhonebook), "Office=89990000002;");
    EXPECT_EQ(read(book), "0\r\nLST1||Old\r\n");
    EXPECT_EQ(read(mc), "0\r\nLST2||01.Old\r\n");
    // No temporary file left, and no RC or LD list either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "phonepics"), fs::directory_iterator()), 2);
    if (!diskFull) {
      const std::string text = read(log);
      EXPECT_NE(text.find("Not saved: " + book + "\r\n"), std::string::npos) << text;
      EXPECT_NE(text.find("Not saved: " + mc + "\r\n"), std::string::npos) << text;
    }
    t->FPort.Close();
    fp.disk.freeBytes = INT64_MAX;
    fp.disk.failReplace = false;
  }
}

// Connection 1 reads the book whole onto a full disk; connection 2's phase
// gives way to a ring: the book read stays, and the caller is named.
TEST_F(Sync, AnUnsavedPhonebookOutlastsAPhaseThatGaveWay) {
  const std::string book = PhonebookPath(*form);
  std::ofstream(book, std::ios::binary) << "0\r\nLST1||Old\r\n";
  fp.disk.freeBytes = 0;
  OneContactPhone(peer);
  ASSERT_TRUE(t->FPort.Open(false, false, "COM1"));
  t->FPort.FUcs2 = true;
  t->FState = 5;
  ASSERT_TRUE(ReadContacts(*t));
  EXPECT_EQ(PhonebookFile(), "0\r\nLST1||Old\r\n");
  EXPECT_EQ(Names(form->FPhonebook), "Office=89990000002;");
  t->FPort.Close();

  // The reconnect: the call rings before the phonebook is asked for.
  auto phone = peer.onCommand;
  peer.onCommand = [phone](const std::string& cmd, fakes::ScriptedPeer& p) {
    if (cmd.find("+CPBR=?") != std::string::npos)
      p.Send("\r\n+CRING: VOICE\r\n\r\n+CLIP: \"89990000002\",129\r\n", 5);
    phone(cmd, p);
  };
  ASSERT_TRUE(t->FPort.Open(false, false, "COM1"));
  t->FState = 5;
  ASSERT_TRUE(ReadContacts(*t));
  EXPECT_TRUE(t->FContactsDue);
  EXPECT_EQ(Names(form->FPhonebook), "Office=89990000002;");
  EXPECT_EQ(t->FState, kStateRinging);
  ASSERT_TRUE(t->SyncState());
  form->ShowNow();
  const auto texts = fp.host.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Execute:SETLABEL;CUSTOMCALLER;Office"),
            texts.end());
  t->FPort.Close();
  fp.disk.freeBytes = INT64_MAX;
}

TEST_F(Sync, ContactsPhaseFillsTheWindowAndTheFiles) {
  OneContactPhone(peer);
  ASSERT_TRUE(t->FPort.Open(false, false, "COM1"));
  t->FPort.FUcs2 = true;
  t->FState = 5;
  ASSERT_TRUE(ReadContacts(*t));
  EXPECT_EQ(t->FState, 0);
  EXPECT_EQ(Names(form->FPhonebook), "Office=89990000002;");
  EXPECT_EQ(PhonebookFile(), "0\r\nLST89990000002||Office\r\n");
  auto list = [this](const char* s) {
    std::ifstream f(dir / "phonepics" / (std::string("phonebook") + s + ".txt"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(list("MC"), "0\r\nLST+79990000001||01.+79990000001\r\n");
  EXPECT_EQ(list("RC"), "0\r\n");
  EXPECT_EQ(list("LD"), "0\r\n");
  t->FPort.Close();
}

TEST_F(Sync, FindPictureLooksInThePicturesFolder) {
  // The picture is named with 8 while the number asked for begins with +7. The result is the
  // file's name without folder or extension.
  std::ofstream(form->FPicsPath + "89990000000.jpg") << "jpg";
  EXPECT_EQ(FindPicture(*form, "+79990000000"), "89990000000");
}

}  // namespace
}  // namespace zept
