#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

#include "Fakes.h"
#include "PhaseRun.h"
#include "TempDir.h"
#include "contacts/CallerId.h"
#include "contacts/Download.h"
#include "contacts/PhonebookFile.h"
#include "contacts/StorageReplies.h"
#include "monitor/ReadThread.h"

namespace zept {
namespace {

namespace fs = std::filesystem;

// A phone's phonebook storages as the +CPBS/+CPBR dialogue shows them.
struct FakeStorage {
  std::string range = "+CPBR: (1-250),40,14";  // info line of the range query
  std::string queryEnd = "OK";                  // final line; empty: silence
  std::string status;                           // info line of AT+CPBS?
  std::map<int, std::string> entries;           // index -> text after "+CPBR: i,"
  std::string emptyEnd = "OK";                  // final line of a chunk with no entry
  std::string chunkError;                       // when set, every chunk's only answer
  int silentChunk = 0;                          // chunk start that gets no answer
};

class PhonebookPhone {
 public:
  explicit PhonebookPhone(fakes::FakePlatform& fp) {
    fp.serial.SetPeer(&peer);
    peer.onCommand = [this](const std::string& cmd, fakes::ScriptedPeer& p) { Answer(cmd, p); };
  }

  // The chunk commands sent, as "S:a-b".
  std::vector<std::string> Chunks() const {
    std::vector<std::string> out;
    for (const auto& c : peer.commands) {
      const auto at = c.find(";+CPBR=");
      if (at == std::string::npos || c.compare(at + 7, 1, "?") == 0) continue;
      std::string range = c.substr(at + 7);
      range[range.find(',')] = '-';
      out.push_back(c.substr(9, 2) + ":" + range);
    }
    return out;
  }

  std::map<std::string, FakeStorage> storages;
  fakes::ScriptedPeer peer;

 private:
  void Answer(const std::string& cmd, fakes::ScriptedPeer& p) {
    if (cmd == "AT+CPBS?") {
      p.Send("\r\n" + storages[selected_].status + "\r\n\r\nOK\r\n", 10);
      return;
    }
    if (cmd.rfind("AT+CPBS=\"", 0) != 0) return;
    selected_ = cmd.substr(9, cmd.find('"', 9) - 9);
    FakeStorage& s = storages[selected_];
    const std::string read = cmd.substr(cmd.find(";+CPBR=") + 7);
    if (read == "?") {
      if (s.queryEnd.empty()) return;
      p.Send(s.queryEnd == "OK" ? "\r\n" + s.range + "\r\n\r\nOK\r\n" : "\r\n" + s.queryEnd + "\r\n",
             10);
      return;
    }
    const int a = std::stoi(read), b = std::stoi(read.substr(read.find(',') + 1));
    if (a == s.silentChunk) return;
    if (!s.chunkError.empty()) {
      p.Send("\r\n" + s.chunkError + "\r\n", 10);
      return;
    }
    std::string out = "\r\n";
    bool any = false;
    for (auto it = s.entries.lower_bound(a); it != s.entries.end() && it->first <= b; ++it) {
      out += "+CPBR: " + std::to_string(it->first) + "," + it->second + "\r\n";
      any = true;
    }
    p.Send(out + "\r\n" + (any ? "OK" : s.emptyEnd) + "\r\n", 10);
  }
  std::string selected_;
};

std::string Entry(const std::string& number, const std::string& ucs2) {
  return "\"" + number + "\",129,\"" + ucs2 + "\"";
}

std::string Ucs2(const std::string& ascii) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : ascii) out += std::string("00") + hex[c >> 4] + hex[c & 15];
  return out;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    fp.exePath = tmp.MakeProgramFolder();
    fp.Get();  // applies the executable's path
    ASSERT_TRUE(port.Open(false, false, "COM1"));
    port.FUcs2 = true;  // as InitPhone leaves it when the phone takes UCS2
  }

  fs::path ListFile(const std::string& s) { return dir / "phonepics" / ("phonebook" + s + ".txt"); }

  bool Phase() {
    return fakes::RunPhase(
        phase, book, loadFromFile, state,
        [this] {
          ++syncs;
          synced = book;
          return true;
        },
        &readAgain);
  }

  fakes::TempDir tmp{"contacts"};
  const fs::path dir = tmp.path();
  fakes::FakePlatform fp;
  PhonebookPhone phone{fp};
  fakes::PhaseThread phase{fp.Get()};
  TComPort& port = phase.thread.FPort;
  TPhonebook book;
  TPhonebook synced;
  bool loadFromFile = true;
  bool readAgain = true;
  std::uint8_t state = 5;
  int syncs = 0;
};

std::vector<int> Indexes(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST_F(Download, ChunkPatterns) {
  struct Row {
    const char* what;
    std::string range, status;
    std::vector<int> indexes;
    std::vector<std::string> chunks;
  };
  const std::string r250 = "+CPBR: (1-250),40,14";
  const std::vector<Row> rows = {
      {"5 used of 250", r250, "+CPBS: \"ME\",5,250", Indexes(1, 5), {"ME:1-10"}},
      {"25 entries", r250, "+CPBS: \"ME\",25,250", Indexes(1, 25),
       {"ME:1-10", "ME:11-20", "ME:21-30"}},
      {"gaps answered OK", r250, "+CPBS: \"ME\",6,250", {1, 2, 3, 4, 5, 40},
       {"ME:1-10", "ME:11-20", "ME:21-30", "ME:31-40"}},
      {"used 0 reads up to the total", "+CPBR: (1-30),40,14", "+CPBS: \"ME\",0,30", {},
       {"ME:1-10", "ME:11-20", "ME:21-30"}},
      {"used not readable reads up to the total", "+CPBR: (1-30),40,14",
       "+CPBS: \"ME\",x,30", {}, {"ME:1-10", "ME:11-20", "ME:21-30"}},
      {"last chunk asked in full", "+CPBR: (1-25),40,14", "+CPBS: \"ME\",0,25", {},
       {"ME:1-10", "ME:11-20", "ME:21-30"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    phone.peer.commands.clear();
    FakeStorage& me = phone.storages["ME"];
    me = FakeStorage{};
    me.range = row.range;
    me.status = row.status;
    for (int i : row.indexes)
      me.entries[i] = Entry("+7999000" + std::to_string(1000 + i), Ucs2("N" + std::to_string(i)));
    book.Items.Add("old");
    ASSERT_EQ(DownloadStorage(port, *fp.ansi, book, "ME"), TExchangeEnd::Ok);
    EXPECT_EQ(phone.Chunks(), row.chunks);
    EXPECT_EQ(book.Items.Count(), row.indexes.size());
    EXPECT_EQ(book.Storage, "ME");
  }
}

TEST_F(Download, QueryReplies) {
  struct Row {
    std::string range, status;
    bool ok;  // else a reply of the wrong shape
    std::int32_t first, last, used;
  };
  const std::vector<Row> rows = {
      {"+CPBR: (1-250),40,14", "+CPBS: \"ME\",150,500", true, 1, 250, 150},
      {"+CPBR: (1-250),40,14", "+CPBS: \"ME\",x,500", true, 1, 250, 500},
      {"+CPBR: (1-250),40,14", "+CPBS: \"ME\"", false, 1, 250, 0},
      {"+CPBR: (1-250),40,14", "+CPBS: \"ME\",x,y", false, 1, 250, 0},
      {"+CPBR: (1-250),40,14", "+CPBS: \"ME\",-1,0", false, 1, 250, 0},
      {"+CPBR: (1-250),40,14", "+CPBS: \"ME\",0,x", false, 1, 250, -1},
      {"+CPBR: (1-250),40,14", "+CPBS: \"MC\",0,30", true, 1, 250, 30},
      {"+CPBR: ( 1- 250)", "+CPBS: \"ME\", 3 , 9 ", true, 1, 250, 3},
      {"+CPBR: (1-1),40,14", "+CPBS: \"ME\",1,1", true, 1, 1, 1},  // one place
      {"+CPBR: (0-0),40,14", "+CPBS: \"ME\",1,1", true, 0, 0, 1},
      {"+CPBR: (5-1),40,14", "+CPBS: \"ME\",1,1", false, 5, 1, 0},
      {"+CPBR: (a-b),40,14", "+CPBS: \"ME\",1,1", false, -1, -1, 0},
      {"+CPBR: (1-250 ),40,14", "+CPBS: \"ME\",1,1", false, 1, -1, 0},
      {"+CPBS: (1-250),40,14", "+CPBS: \"ME\",1,1", false, 0, 0, 0},
      {"+CPBR: (1-250,40,14", "+CPBS: \"ME\",1,1", false, 0, 0, 0},
      {"+CPBR: 1-250),40,14", "+CPBS: \"ME\",1,1", false, 0, 0, 0},
      {"+CPBR: (1-250),40,14", "+CPBS: \"ME\",150", false, 1, 250, 0},
      {"+CPBR: (1-250),40,14", "+CPBR: \"ME\",1,2", false, 1, 250, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.range + " / " + row.status);
    phone.storages["ME"].range = row.range;
    phone.storages["ME"].status = row.status;
    TPhonebook b;
    b.Storage = "ME";
    EXPECT_EQ(QueryStorage(port, b), row.ok ? TExchangeEnd::Ok : TExchangeEnd::BadReply);
    EXPECT_EQ(b.FirstIndex, row.first);
    EXPECT_EQ(b.LastIndex, row.last);
    EXPECT_EQ(b.UsedCount, row.used);
  }
}

TEST_F(Download, QueryTellsARefusalFromSilence) {
  TPhonebook b;
  b.Storage = "LD";
  phone.storages["LD"].queryEnd = "+CME ERROR: 3";
  EXPECT_EQ(QueryStorage(port, b), TExchangeEnd::ErrorLine);
  phone.storages["LD"].queryEnd = "";
  EXPECT_EQ(QueryStorage(port, b), TExchangeEnd::Silence);
}

TEST_F(Download, EntryLines) {
  // One chunk played line by line, read as a call list and as ME.
  phone.peer.onCommand = [](const std::string&, fakes::ScriptedPeer& p) {
    p.Send(
        "\r\n"
        "+CPBR: 1,\"+79990000001\",145,\"041804320430043D\"\r\n"
        "+CPBR: 2,\"111\",129,\"004F00660066006900630065\"\r\n"
        "+CPBR: 3,\"222\",129,\"004F00660066006900630065\"\r\n"
        "+CPBR: 4,\"333\",129,\"\"\r\n"
        "+CPBR: 5,\"444\",129,\"\"\r\n"
        "+CPBR: 12,\"89990000002\",129,\"004F00660066006900630065\",x\r\n"
        "+CPBR: 3,\"+79990000003\",145,\"\",x\r\n"
        "+CPBR: 123,\"555\",129,\"0041\",x,y\r\n"
        "+CPBR: 7,\"777\",129,\"BOOKING\"\r\n"    // names in the phone's own set
        "+CPBR: 8,\"888\",129,\"CAFE ERROR\"\r\n"
        "+CPBR: 6,\"666\"\r\n"
        "+CPBR:\r\n"
        "+CLIP: \"777\",129\r\n"
        "\r\n"
        "OK\r\n",
        10);
  };
  using Walk = std::vector<std::pair<std::string, std::string>>;  // name, number
  auto read = [&](const char* storage) {
    TPhonebook b;
    b.Storage = storage;
    std::int32_t counter = 1;
    fp.serial.written.clear();
    EXPECT_EQ(ReadEntries(port, *fp.ansi, b, 11, 20, counter), TExchangeEnd::Ok);
    EXPECT_EQ(fp.serial.written, std::string("AT+CPBS=\"") + storage + "\";+CPBR=11,20\r\n");
    EXPECT_EQ(counter, 1 + 10);  // lines counted, short lines not
    Walk got;
    for (const auto& e : b.Items) {
      EXPECT_EQ(e.first, e.second.Name);
      got.emplace_back(e.first, e.second.Number);
    }
    return got;
  };
  // Byte order of the names; equal names in the order read.
  EXPECT_EQ(read("MC"), (Walk{
                            {"", "333"},
                            {"", "444"},
                            {"03.+79990000003", "+79990000003"},
                            {"12.Office", "89990000002"},
                            {"123.A", "555"},
                            {"BOOKING", "777"},
                            {"CAFE ERROR", "888"},
                            {"Office", "111"},
                            {"Office", "222"},
                            {"\xC8\xE2\xE0\xED", "+79990000001"},  // Иван
                        }));
  // Trailing fields of ME entries are no call-list positions.
  EXPECT_EQ(read("ME"), (Walk{
                            {"", "333"},
                            {"", "444"},
                            {"", "+79990000003"},
                            {"A", "555"},
                            {"BOOKING", "777"},
                            {"CAFE ERROR", "888"},
                            {"Office", "111"},
                            {"Office", "222"},
                            {"Office", "89990000002"},
                            {"\xC8\xE2\xE0\xED", "+79990000001"},
                        }));
}

TEST_F(Download, ChunkEnds) {
  using E = TExchangeEnd;
  struct Row {
    const char* what;
    std::string tail;
    std::uint64_t delay;  // before the answer begins
    E end;
    std::int32_t counter;
  };
  const std::string entry = "+CPBR: 1,\"1\",129,\"0041\"\r\n";
  const std::vector<Row> rows = {
      {"ok", entry + "\r\nOK\r\n", 10, E::Ok, 1},
      {"names holding OK and ERROR", entry + "+CPBR: 2,\"2\",129,\"BOOKING\"\r\n" +
                                         "+CPBR: 3,\"3\",129,\"ERROR\"\r\nOK\r\n",
       10, E::Ok, 3},
      {"+CME ERROR: 22 after an entry", entry + "+CME ERROR: 22\r\n", 10, E::ErrorLine, 1},
      {"+CME ERROR: 21", "+CME ERROR: 21\r\n", 10, E::ErrorLine, 0},
      {"verbose +CME ERROR", "+CME ERROR: not found\r\n", 10, E::ErrorLine, 0},
      {"SIM busy after an entry", entry + "+CME ERROR: 14\r\n", 10, E::Unavailable, 1},
      {"SIM busy, verbose", "+CME ERROR: SIM busy\r\n", 10, E::Unavailable, 0},
      {"plain ERROR after an entry", entry + "ERROR\r\n", 10, E::ErrorLine, 1},
      {"silence after an entry", entry, 10, E::Silence, 1},
      {"fragment, then silence", entry + "+CPBR: 2,\"2", 10, E::Silence, 1},
      {"slow first line", entry + "OK\r\n", 2800, E::Ok, 1},
      {"first line too slow", entry + "OK\r\n", 3400, E::Silence, 0},
      {"bytes without LF", std::string(kMaxLineLength + 10, 'x') + "\r\nOK\r\n", 10, E::Silence,
       0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    phone.peer.onCommand = [&row](const std::string&, fakes::ScriptedPeer& p) {
      p.Send("\r\n" + row.tail, row.delay);
    };
    port.Close();
    ASSERT_TRUE(port.Open(false, false, "COM1"));
    TPhonebook b;
    b.Storage = "ME";
    std::int32_t counter = 0;
    EXPECT_EQ(ReadEntries(port, *fp.ansi, b, 1, 10, counter), row.end);
    EXPECT_EQ(counter, row.counter);
    EXPECT_EQ(b.Items.Count(), static_cast<std::size_t>(row.counter));
    // What the phone sent late must not reach the next exchange.
    fp.clock.now += 10000;
    std::string rest;
    while (ReadLine(port, rest) != kReadSilence) {
    }
  }
}

TEST(DecodeName, Ucs2HexOnlyWhenAgreed) {
  fakes::FakePlatform fp;
  struct Row {
    std::string text, agreed, refused;  // the name with UCS2 agreed / refused
  };
  const std::vector<Row> rows = {
      {"041804320430043D", "\xC8\xE2\xE0\xED", "041804320430043D"},
      {"004f006B", "Ok", "004f006B"},
      {"", "", ""},
      {"Ivan", "Ivan", "Ivan"},
      {"BOOKING", "BOOKING", "BOOKING"},
      {"0041004", "0041004", "0041004"},  // not a multiple of four
      {"00G1", "00G1", "00G1"},
      {"\xC8\xE2\xE0\xED", "\xC8\xE2\xE0\xED", "\xC8\xE2\xE0\xED"},  // the phone's own 8-bit set
      // Latin names of hex letters and names of digits, from a phone that
      // refused UCS2, are names.
      {"ABBA", "?", "ABBA"},
      {"Baba", "?", "Baba"},
      {"Cafe", "?", "Cafe"},
      {"2000", "?", "2000"},
      {"0041", "A", "0041"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DecodeName(*fp.ansi, row.text, true), row.agreed) << row.text;
    EXPECT_EQ(DecodeName(*fp.ansi, row.text, false), row.refused) << row.text;
  }
}

TEST(DecodeNumber, Ucs2HexOfDialCharactersOnly) {
  const std::vector<std::pair<std::string, std::string>> rows = {  // with UCS2 agreed
      {"002B00370039003900390030003000300030003000300031", "+79990000001"},
      {"0038003900390039", "8999"},
      {"002A0031003000300023", "*100#"},
      {"+79990000001", "+79990000001"},
      {"89990000002", "89990000002"},  // 11 digits: not UCS2 hex
      {"", ""},
      {"0045", "0045"},                  // E: a letter, no dial character
      {"00380020003900390039", "8 999"},  // a blank, as in a plain number
      {"0038003", "0038003"},            // not a multiple of four
      {"003X", "003X"},
  };
  for (const auto& [text, want] : rows) EXPECT_EQ(DecodeNumber(text, true), want) << text;
  // Refused: nothing is UCS2, even what looks like it.
  EXPECT_EQ(DecodeNumber("0038003900390039", false), "0038003900390039");
}

TEST(IsNoEntryError, OnlyAnEmptyRange) {
  const std::vector<std::pair<std::string, bool>> rows = {
      {"ERROR\r\n", true},
      {"+CME ERROR: 21\r\n", true},
      {"+CME ERROR: 22\r\n", true},
      {"+CME ERROR:22", true},
      {"+CME ERROR: invalid index\r\n", true},
      {"+CME ERROR: not found\r\n", true},
      {"+CME ERROR: Not Found\r\n", true},
      {"+CME ERROR: 14\r\n", false},   // SIM busy
      {"+CME ERROR: SIM busy\r\n", false},
      {"+CME ERROR: 3\r\n", false},    // not allowed
      {"+CME ERROR: 10\r\n", false},   // SIM not inserted
      {"+CME ERROR: 515\r\n", false},  // please wait
      {"+CME ERROR: 221\r\n", false},
      {"+CMS ERROR: 21\r\n", false},
      {"COMMAND ERROR\r\n", false},
  };
  for (const auto& [line, want] : rows) EXPECT_EQ(IsNoEntryError(line), want) << line;
}

TEST(DecodeUcs2, Cases) {
  fakes::FakePlatform fp;
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"00410042", "AB"},
      {"0041004", std::string("A\x04")},
      {"041", "A"},
      {"00410", "A"},  // a last group of one digit is dropped
      {"", ""},
      {"041804320430043D", "\xC8\xE2\xE0\xED"},  // Иван
      {"004f006B", "Ok"},
      {"4E2D", "?"},                   // not in Windows-1251
      {"D83DDE00", "??"},              // surrogate halves each alone
      {"00G1", std::string(1, '\0')},  // not hexadecimal
  };
  for (const auto& [hex, want] : rows) EXPECT_EQ(DecodeUcs2(*fp.ansi, hex), want) << hex;
}

TEST_F(Download, WholePhase) {
  FakeStorage& me = phone.storages["ME"];
  me.status = "+CPBS: \"ME\",2,250";
  me.entries[1] = "\"+79990000001\",145,\"041804320430043D\"";
  me.entries[2] = Entry("89990000002", "004F00660066006900630065");
  FakeStorage& mc = phone.storages["MC"];
  mc.status = "+CPBS: \"MC\",1,30";
  mc.entries[12] = Entry("89990000002", "004F00660066006900630065") + ",x";
  mc.emptyEnd = "ERROR";  // chunk 1-10 is empty: reported as a plain ERROR
  FakeStorage& rc = phone.storages["RC"];
  rc.status = "+CPBS: \"RC\",0,30";
  rc.range = "+CPBR: (1-30),40,14";
  rc.emptyEnd = "+CME ERROR: 22";
  FakeStorage& ld = phone.storages["LD"];
  ld.status = "+CPBS: \"LD\",1,10";
  ld.range = "+CPBR: (1-10),40,14";
  ld.entries[1] = Entry("+79990000003", "") + ",x";
  {
    std::ofstream(ListFile("MC"), std::ios::binary) << "old MC";
  }

  ASSERT_TRUE(Phase());
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(loadFromFile);
  EXPECT_EQ(syncs, 1);
  ASSERT_EQ(synced.Items.Count(), 2u);
  EXPECT_EQ(synced.Items.begin()->second.Name, "Office");
  EXPECT_EQ(phone.Chunks(),
            (std::vector<std::string>{"ME:1-10", "MC:1-10", "MC:11-20", "RC:1-10", "RC:11-20",
                                      "RC:21-30", "LD:1-10"}));
  EXPECT_EQ(ReadAll(ListFile("MC")), "0\r\nLST89990000002||12.Office\r\n");
  EXPECT_EQ(ReadAll(ListFile("RC")), "0\r\n");
  EXPECT_EQ(ReadAll(ListFile("LD")), "0\r\nLST+79990000003||01.+79990000003\r\n");
}

TEST_F(Download, RefusedProbeLoadsTheFile) {
  phone.storages["ME"].queryEnd = "+CME ERROR: 3";
  ASSERT_TRUE(Phase());
  EXPECT_TRUE(loadFromFile);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(fp.serial.written, "AT+CPBS=\"ME\";+CPBR=?\r\n");
}

TEST_F(Download, PhaseOutcomes) {
  struct Row {
    const char* what;
    std::function<void(std::map<std::string, FakeStorage>&)> setup;
    bool ok;             // false: the link is gone, -97 and a reconnect
    bool loadFromFile;   // the stored phonebook stands in for the phone's
    std::vector<std::string> filesWritten;
    bool readAgain = false;  // a storage the phone would not give now
  };
  auto good = [](std::map<std::string, FakeStorage>& s) {
    for (const char* n : {"ME", "MC", "RC", "LD"}) {
      s[n] = FakeStorage{};
      s[n].status = std::string("+CPBS: \"") + n + "\",1,30";
      s[n].entries[1] = Entry("1", "0041");
    }
  };
  const std::vector<Row> rows = {
      {"all read", good, true, false, {"MC", "RC", "LD"}},
      {"silent probe and query", [&](auto& s) { good(s); s["ME"].queryEnd = ""; }, false, false,
       {}},
      {"ERROR to the empty chunks of ME",
       [&](auto& s) { good(s); s["ME"].entries = {{15, Entry("1", "0041")}};
                      s["ME"].emptyEnd = "ERROR"; },
       true, false, {"MC", "RC", "LD"}},
      {"ME range of one index",
       [&](auto& s) { good(s); s["ME"].range = "+CPBR: (1-1),40,14";
                      s["ME"].status = "+CPBS: \"ME\",1,1"; },
       true, false, {"MC", "RC", "LD"}},
      {"SIM busy on every chunk of ME",
       [&](auto& s) { good(s); s["ME"].chunkError = "+CME ERROR: 14"; }, true, true, {}, true},
      {"ERROR on every chunk of ME though 1 is in use",
       [&](auto& s) { good(s); s["ME"].entries.clear(); s["ME"].emptyEnd = "ERROR"; }, true,
       true, {}, true},
      // A list the phone will not give keeps its file and asks for no
      // second phase: it is read again after the next call.
      {"SIM busy on the chunks of RC",
       [&](auto& s) { good(s); s["RC"].chunkError = "+CME ERROR: 14"; }, true, false,
       {"MC", "LD"}, false},
      {"MC empty with used 0: no failure",
       [&](auto& s) { good(s); s["MC"].entries.clear(); s["MC"].status = "+CPBS: \"MC\",0,30";
                      s["MC"].emptyEnd = "+CME ERROR: 22"; },
       true, false, {"MC", "RC", "LD"}},
      {"ME counts missing", [&](auto& s) { good(s); s["ME"].status = "+CPBS: \"ME\""; }, true,
       true, {}},
      {"ME counts no numbers", [&](auto& s) { good(s); s["ME"].status = "+CPBS: \"ME\",a,b"; },
       true, true, {}},
      {"silence inside a chunk of RC", [&](auto& s) { good(s); s["RC"].silentChunk = 1; }, false,
       false, {"MC"}},
      {"range of LD malformed", [&](auto& s) { good(s); s["LD"].range = "+CPBR: 1-10"; }, true,
       false, {"MC", "RC"}},
      {"MC refused, RC counts missing",
       [&](auto& s) { good(s); s["MC"].queryEnd = "ERROR"; s["RC"].status = "+CPBS: \"RC\""; },
       true, false, {"LD"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const char* n : {"MC", "RC", "LD"}) fs::remove(ListFile(n));
    row.setup(phone.storages);
    syncs = 0;
    state = 5;
    EXPECT_EQ(Phase(), row.ok);
    EXPECT_EQ(state, row.ok ? 0 : 5);
    EXPECT_EQ(loadFromFile, row.loadFromFile);
    EXPECT_EQ(readAgain, row.readAgain);
    EXPECT_EQ(syncs, row.ok || !row.filesWritten.empty() ? 1 : 0);
    if (row.ok && !row.loadFromFile) {
      EXPECT_EQ(synced.Items.Count(), 1u);
    }
    // A storage's failure leaves its file as it was: none here.
    std::vector<std::string> written;
    for (const char* n : {"MC", "RC", "LD"})
      if (fs::exists(ListFile(n))) written.push_back(n);
    EXPECT_EQ(written, row.filesWritten);
  }
}

// The phonebook read whole goes to its file right before the hand-over,
// only when the file's bytes differ; a file that cannot be written is
// named in the log and holds nothing up.
TEST_F(Download, PhonebookFileWrittenOnlyWhenItsBytesDiffer) {
  port.Close();
  ASSERT_TRUE(port.Open(false, true, "COM1"));  // with hardware.log
  port.FUcs2 = true;
  FakeStorage& me = phone.storages["ME"];
  me.status = "+CPBS: \"ME\",1,250";
  me.entries[1] = Entry("89990000002", Ucs2("Office"));
  for (const char* n : {"MC", "RC", "LD"}) phone.storages[n].status = std::string("+CPBS: \"") + n + "\",0,30";
  const std::string path = (dir / "phonebook.txt").string();
  TContactsRequest request;
  request.phonebookPath = path;
  TContactsMemory memory;
  int handedOver = 0;
  std::string onDiskAtHandOver;
  fakes::FnContactsLink link;
  link.sync = [&](bool load) {
    EXPECT_FALSE(load);
    ++handedOver;
    onDiskAtHandOver = ReadAll(path);
    return true;
  };
  auto run = [&] {
    return RunContactsPhase(port, *fp.ansi, fp.disk, book, link, memory, request).outcome;
  };
  const std::string log = (dir / "hardware.log").string();
  const std::string office = "0\r\nLST89990000002||Office\r\n";

  ASSERT_EQ(run(), TContactsOutcome::Complete);
  EXPECT_EQ(onDiskAtHandOver, office);  // written before the hand-over
  EXPECT_EQ(memory.phonebookCount, 1);
  // The same phonebook again: the file is not touched (a write would fail).
  fp.disk.failReplace = true;
  ASSERT_EQ(run(), TContactsOutcome::Complete);
  EXPECT_EQ(ReadAll(path), office);
  EXPECT_EQ(ReadAll(log).find("Not saved: " + path), std::string::npos);
  EXPECT_NE(ReadAll(log).find("Not saved: "), std::string::npos);  // the lists were
  // A changed one that cannot be written: logged, handed over all the same.
  me.status = "+CPBS: \"ME\",2,250";
  me.entries[2] = Entry("+79990000001", Ucs2("Home"));
  ASSERT_EQ(run(), TContactsOutcome::Complete);
  EXPECT_EQ(ReadAll(path), office);
  EXPECT_NE(ReadAll(log).find("Not saved: " + path + "\r\n"), std::string::npos);
  EXPECT_EQ(handedOver, 3);
  EXPECT_EQ(book.Items.Count(), 2u);
  fp.disk.failReplace = false;
  ASSERT_EQ(run(), TContactsOutcome::Complete);
  EXPECT_EQ(ReadAll(path), "0\r\nLST+79990000001||Home\r\nLST89990000002||Office\r\n");
}

// A read that gave way goes on from the first chunk not read, with the
// entries read before, while the phone shows the same range and count.
TEST_F(Download, ResumedWhereItStoppedOrFromTheStart) {
  FakeStorage& me = phone.storages["ME"];
  me.range = "+CPBR: (1-100),40,14";
  me.status = "+CPBS: \"ME\",40,100";
  for (int i = 1; i <= 40; ++i) me.entries[i] = Entry(std::to_string(1000 + i), Ucs2("N" + std::to_string(i)));
  const FakeStorage original = me;
  struct Row {
    const char* what;
    std::function<void()> change;  // between the two reads
    std::vector<std::string> second;
  };
  const std::vector<Row> rows = {
      {"same storage", [] {}, {"ME:21-30", "ME:31-40"}},
      {"used count changed", [&] { me.status = "+CPBS: \"ME\",39,100"; me.entries.erase(40); },
       {"ME:1-10", "ME:11-20", "ME:21-30", "ME:31-40"}},
      {"range changed", [&] { me.range = "+CPBR: (1-200),40,14"; },
       {"ME:1-10", "ME:11-20", "ME:21-30", "ME:31-40"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    me = original;
    TContactsMemory memory;
    int chunks = 0;
    TPhonebook b;
    EXPECT_EQ(DownloadStorage(port, *fp.ansi, b, "ME", [&] { return ++chunks > 2; }, &memory),
              TExchangeEnd::GaveWay);
    EXPECT_EQ(memory.progress.next, 21);
    EXPECT_EQ(memory.progress.counter, 20);
    row.change();
    phone.peer.commands.clear();
    TPhonebook again;
    ASSERT_EQ(DownloadStorage(port, *fp.ansi, again, "ME", {}, &memory), TExchangeEnd::Ok);
    EXPECT_EQ(phone.Chunks(), row.second);
    EXPECT_EQ(memory.progress.storage, "");
    TPhonebook now;
    phone.peer.commands.clear();
    ASSERT_EQ(DownloadStorage(port, *fp.ansi, now, "ME"), TExchangeEnd::Ok);
    // Byte for byte an uninterrupted read of the phone as it is.
    EXPECT_EQ(PhonebookFileText(again), PhonebookFileText(now));
  }
}

TEST_F(Download, SyncThatCannotRunFailsThePhase) {
  phone.storages["ME"].queryEnd = "ERROR";
  EXPECT_FALSE(fakes::RunPhase(phase, book, loadFromFile, state, [] { return false; }));
  EXPECT_EQ(state, 5);
}

TEST_F(Download, ThousandEntriesDownloadedSavedLoadedAndSearched) {
  FakeStorage& me = phone.storages["ME"];
  me.range = "+CPBR: (1-1000),40,14";
  me.status = "+CPBS: \"ME\",1000,1000";
  for (int i = 1; i <= 1000; ++i)
    me.entries[i] = Entry("+7999" + std::to_string(1000000 + i), Ucs2("Contact " + std::to_string(i)));
  ASSERT_EQ(DownloadStorage(port, *fp.ansi, book, "ME"), TExchangeEnd::Ok);
  EXPECT_EQ(phone.Chunks().size(), 100u);
  ASSERT_EQ(book.Items.Count(), 1000u);
  const std::string path = (dir / "phonebook.txt").string();
  WritePhonebookFile(fp.disk, path, book);
  TPhonebook back;
  ReadPhonebookFile(fp.disk, path, back);
  ASSERT_EQ(back.Items.Count(), 1000u);
  auto a = book.Items.begin();
  for (auto b = back.Items.begin(); b != back.Items.end(); ++a, ++b) {
    EXPECT_EQ(a->second.Name, b->second.Name);
    EXPECT_EQ(a->second.Number, b->second.Number);
  }
  EXPECT_EQ(FindNameIn(back, NumberTail("89991000777")), "Contact 777");
  EXPECT_EQ(FindNameIn(back, NumberTail("89991001001")), "");
}

TEST_F(Download, OnTheMonitorThread) {
  phone.storages["ME"].queryEnd = "ERROR";
  port.Close();
  for (bool windowGone : {false, true}) {
    SCOPED_TRACE(windowGone);
    fp.mainThread.closed = windowGone;
    fp.mainThread.calls = 0;
    TReadThread thread(fp.Get(), true);
    ASSERT_TRUE(thread.FPort.Open(false, false, "COM1"));
    thread.FState = 5;
    EXPECT_EQ(ReadContacts(thread), !windowGone);
    EXPECT_EQ(fp.mainThread.calls, 1);
    EXPECT_EQ(thread.FState, windowGone ? 5 : 0);
    EXPECT_EQ(thread.Terminated(), windowGone);
    thread.FPort.Close();
  }
}

}  // namespace
}  // namespace zept
