#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "contacts/CallerId.h"
#include "platform/posix/PosixPlatform.h"

namespace zept {
namespace {

namespace fs = std::filesystem;

TEST(FindName, FirstMatchInNameOrder) {
  TPhonebook b;
  for (const auto& [number, name] : std::vector<std::pair<std::string, std::string>>{
           {"89990000000", "Office"},
           {"+79990000000", "Home"},
           {"9990000000", "Work"},
           {"", "Nobody"},
           {"", "Blank"},         // a contact with an e-mail only
           {"+", "Plus"},         // nor any other number without a digit
           {"123", "Short"}}) {
    TPhonebookItem& item = b.Items.Add(name);
    item.Number = number;
    item.Name = name;
  }
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"+79990000000", "Home"}, {"89990000000", "Home"}, {"79990000000", "Home"},
      {"9990000000", "Home"},   {"89990000001", ""},     {"", ""},  // withheld
      {"+", ""},                {"123", "Short"},        {"0123", ""},
  };
  for (const auto& [number, want] : rows)
    EXPECT_EQ(FindNameIn(b, NumberTail(number)), want) << number;
  EXPECT_EQ(FindNameIn(TPhonebook{}, "9990000000"), "");
}

TEST(FindName, EveryNumberOfARepeatedName) {
  TPhonebook b;
  for (const char* number : {"+79990000001", "89990000002"}) {
    TPhonebookItem& item = b.Items.Add("Ivan");
    item.Number = number;
    item.Name = "Ivan";
  }
  EXPECT_EQ(b.Items.Count(), 2u);
  EXPECT_EQ(FindNameIn(b, NumberTail("+79990000001")), "Ivan");
  EXPECT_EQ(FindNameIn(b, NumberTail("+79990000002")), "Ivan");
}

class FindPicture : public ::testing::Test {
 protected:
  void Only(const std::vector<std::string>& files) {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    for (const auto& f : files) std::ofstream(dir / f) << "jpg";
  }

  fakes::TempDir tmp{"pics"};
  const fs::path dir = tmp.path();
  const std::string pics = dir.string() + "/";
  posix::PosixFileSystem files;
};

TEST_F(FindPicture, WorkedExamples) {
  struct Row {
    std::string number;
    std::vector<std::string> files;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"+79990000000", {"89990000000.jpg"}, "89990000000"},
      {"89990000000", {"9990000000.jpg"}, "9990000000"},
      {"+79990000000", {"+79990000000.jpg", "9990000000.jpg"}, "+79990000000"},
      {"+79990000000", {"79990000000.jpg", "+7999000000.jpg"}, "79990000000"},
      {"89990000000", {"+79990000000.jpg"}, "+79990000000"},
      {"+79990000000", {}, "+79990000000"},
      {"9990000000", {"89990000000.jpg", "79990000000.jpg"}, "9990000000"},
      {"", {".jpg"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    Only(row.files);
    EXPECT_EQ(FindPictureIn(files, pics, row.number), row.want);
  }
}

TEST_F(FindPicture, OnlyFilesCount) {
  Only({"79990000000.jpg"});
  fs::create_directory(dir / "89990000000.jpg");
  EXPECT_EQ(FindPictureIn(files, pics, "+79990000000"), "79990000000");
  EXPECT_EQ(FindPictureIn(files, pics + "missing/", "+79990000000"), "+79990000000");
}

TEST_F(FindPicture, NumbersThatNameOtherFoldersAreNotPaths) {
  // The tail of this number would reach a picture in a sibling folder.
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "s");
  std::ofstream(dir / "s" / "x1234.jpg") << "jpg";
  ASSERT_TRUE(files.FileExists(pics + "a/../s/x1234.jpg"));
  EXPECT_EQ(FindPictureIn(files, pics + "a/", "1../s/x1234"), "1../s/x1234");
  // A byte 0 in the tail would test the file "8" in place of "8<tail>.jpg".
  std::ofstream(dir / "8") << "not a picture";
  const std::string cut("1\0" "234567890", 11);
  EXPECT_EQ(FindPictureIn(files, pics, cut), cut);
}

}  // namespace
}  // namespace zept
