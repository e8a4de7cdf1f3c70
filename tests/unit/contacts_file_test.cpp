#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "Fakes.h"
#include "TempDir.h"
#include "contacts/PhonebookFile.h"
#include "platform/posix/PosixPlatform.h"

namespace zept {
namespace {

namespace fs = std::filesystem;

using Items = std::vector<std::pair<std::string, std::string>>;  // number, name

// Add appends an entry even when the name is already there, which the repeated names row in
// RoundTrips relies on. The key and item.Name are set separately and have to stay equal, as Walk
// checks.
TPhonebook Book(const Items& items) {
  TPhonebook b;
  for (const auto& [number, name] : items) {
    TPhonebookItem& item = b.Items.Add(name);
    item.Number = number;
    item.Name = name;
  }
  return b;
}

// The walk, as (number, name) pairs; every key must equal its item's name.
Items Walk(const TPhonebook& b) {
  Items out;
  for (const auto& e : b.Items) {
    EXPECT_EQ(e.first, e.second.Name);
    out.emplace_back(e.second.Number, e.second.Name);
  }
  return out;
}

class PhonebookFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (dir / "phonebook.txt").string();
  }

  std::string Bytes() {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The unnamed stream closes at the end of the statement, so the bytes are on disk before a
  // reader opens the file.
  void Put(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  // Members are built in the order declared: dir needs tmp and files needs real, so neither may
  // move above what it uses.
  fakes::TempDir tmp{"pbfile"};
  const fs::path dir = tmp.path();
  std::string path;
  posix::PosixFileSystem real;
  fakes::LimitedDisk files{real};
};

TEST_F(PhonebookFile, WorkedExample) {
  WritePhonebookFile(files, path, Book({{"+79990000001", "\xC8\xE2\xE0\xED"}, {"89990000002", "Office"}}));
  const std::string want =
      "0\r\n"
      "LST89990000002||Office\r\n"
      "LST+79990000001||\xC8\xE2\xE0\xED\r\n";
  EXPECT_EQ(want.size(), 50u);
  EXPECT_EQ(Bytes(), want);
  TPhonebook back;
  ReadPhonebookFile(files, path, back);
  EXPECT_EQ(Walk(back),
            (Items{{"89990000002", "Office"}, {"+79990000001", "\xC8\xE2\xE0\xED"}}));
}

TEST_F(PhonebookFile, RoundTrips) {
  struct Row {
    const char* what;
    Items stored;
    std::string file;
    Items walk;
  };
  const std::vector<Row> rows = {
      {"empty phonebook", {}, "0\r\n", {}},
      {"empty name comes first", {{"1", "B"}, {"2", ""}}, "0\r\nLST2||\r\nLST1||B\r\n",
       {{"2", ""}, {"1", "B"}}},
      {"empty number", {{"", "A"}}, "0\r\nLST||A\r\n", {{"", "A"}}},
      {"|| and LST inside a name", {{"5", "a||bLST"}}, "0\r\nLST5||a||bLST\r\n",
       {{"5", "a||bLST"}}},
      {"repeated names: every entry, in the order stored",
       {{"1", "Office"}, {"3", "B"}, {"2", "Office"}},
       "0\r\nLST3||B\r\nLST1||Office\r\nLST2||Office\r\n",
       {{"3", "B"}, {"1", "Office"}, {"2", "Office"}}},
      {"byte order: upper before lower before Cyrillic",
       {{"3", "\xE0"}, {"2", "a"}, {"1", "B"}, {"4", "Ab"}, {"5", "A"}},
       "0\r\nLST5||A\r\nLST4||Ab\r\nLST1||B\r\nLST2||a\r\nLST3||\xE0\r\n",
       {{"5", "A"}, {"4", "Ab"}, {"1", "B"}, {"2", "a"}, {"3", "\xE0"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WritePhonebookFile(files, path, Book(row.stored));
    EXPECT_EQ(Bytes(), row.file);
    TPhonebook back = Book({{"x", "left over"}});
    ReadPhonebookFile(files, path, back);
    EXPECT_EQ(Walk(back), row.walk);
  }
}

TEST_F(PhonebookFile, ReadsHandEditedFiles) {
  const std::string longName(300, 'n');
  struct Row {
    const char* what;
    std::string file;
    Items walk;
  };
  const std::vector<Row> rows = {
      {"LF-only line ends cut the last character", "0\nLST1||Office\nLST2||Home\n",
       {{"2", "Hom"}, {"1", "Offic"}}},
      {"last line without a line end", "0\r\nLST1||Office\r\nLST2||Home",
       {{"2", "Hom"}, {"1", "Office"}}},
      {"lines without LST are skipped", "0\r\n\r\nnothing||here\r\nLST1||A\r\n", {{"1", "A"}}},
      {"a line without || is skipped", "0\r\nLST123\r\nLST1||A\r\n", {{"1", "A"}}},
      {"split at the first LST and the first ||", "0\r\nxLST1||2||LST3\r\n",
       {{"1", "2||LST3"}}},
      {"a long line does not end the reading",
       "0\r\nLST1||" + longName + "\r\nLST2||B\r\n", {{"2", "B"}, {"1", longName}}},
      {"header only", "0\r\n", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Put(row.file);
    TPhonebook back;
    ReadPhonebookFile(files, path, back);
    EXPECT_EQ(Walk(back), row.walk);
  }
}

TEST_F(PhonebookFile, MissingFileGivesAnEmptyPhonebook) {
  TPhonebook back = Book({{"1", "A"}});
  ReadPhonebookFile(files, (dir / "absent.txt").string(), back);
  EXPECT_EQ(back.Items.Count(), 0u);
}

TEST_F(PhonebookFile, TextsThatWouldBreakALineBecomeSpaces) {
  // The explicit lengths keep the zero byte, which would otherwise end the literal after "A". Each
  // CR, LF and zero byte turns into one space, so "1\r\n2" gets two.
  WritePhonebookFile(files, path, Book({{std::string("1\r\n2", 4), std::string("A\0B\nC", 5)}}));
  EXPECT_EQ(Bytes(), "0\r\nLST1  2||A B C\r\n");
}

TEST_F(PhonebookFile, FolderThatCannotBeWrittenIsLeftAlone) {
  EXPECT_FALSE(
      WritePhonebookFile(files, (dir / "missing" / "phonebook.txt").string(), Book({{"1", "A"}})));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A pictures path that names a folder where phonebook.txt should be: no
// phonebook, and no exception out of the read.
TEST_F(PhonebookFile, AFolderInPlaceOfTheFileReadsAsNone) {
  fs::create_directories(dir / "phonebook.txt.d");
  TPhonebook back = Book({{"1", "A"}});
  EXPECT_NO_THROW(ReadPhonebookFile(files, (dir / "phonebook.txt.d").string(), back));
  EXPECT_EQ(back.Items.Count(), 0u);
}

// A full disk cut the file mid-line when it was rewritten in place; now a
// failed save at any step leaves the old file whole and says so.
TEST_F(PhonebookFile, FailedSaveLeavesTheOldFileWhole) {
  const TPhonebook old = Book({{"89990000002", "Office"}});
  TPhonebook big;
  for (int i = 0; i < 400; ++i) {
    TPhonebookItem& item = big.Items.Add("Contact " + std::to_string(i));
    item.Number = "+7999" + std::to_string(1000000 + i);
    item.Name = "Contact " + std::to_string(i);
  }
  const std::string bigText = PhonebookFileText(big);
  // The text is 11893 bytes, so a limit of 4096 runs out partway through the entries.
  ASSERT_GT(bigText.size(), 4096u);
  struct Row {
    const char* what;
    std::int64_t freeBytes;
    bool failReplace;
  };
  const Row rows[] = {
      {"disk full after 4096 bytes", 4096, false},
      {"disk already full", 0, false},
      {"full on the last byte", static_cast<std::int64_t>(bigText.size()) - 1, false},
      {"the finished file cannot be put in place", INT64_MAX, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Lifts the limits of the previous row, since the old file has to be saved in full before the
    // failing save is tried.
    files.freeBytes = INT64_MAX;
    files.failReplace = false;
    ASSERT_TRUE(WritePhonebookFile(files, path, old));
    files.freeBytes = row.freeBytes;
    files.failReplace = row.failReplace;
    EXPECT_FALSE(WritePhonebookFile(files, path, big));
    EXPECT_EQ(Bytes(), "0\r\nLST89990000002||Office\r\n");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // phonebook.txt has to be the one entry in the folder, which catches leftovers under any other
    // name as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }
  // With the limits gone the same save succeeds, so the failed attempts left nothing behind that
  // blocks a later one.
  files.freeBytes = INT64_MAX;
  files.failReplace = false;
  EXPECT_TRUE(WritePhonebookFile(files, path, big));
  EXPECT_EQ(Bytes(), bigText);
}

}  // namespace
}  // namespace zept
