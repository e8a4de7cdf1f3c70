// The answers about a phonebook storage in the shapes phones and modems send,
// read into values; the download that applies them is contacts_download_test's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Fakes.h"
#include "contacts/StorageReplies.h"
#include "text/DialNumber.h"

namespace zept {
namespace {

TEST(ParseIndexRange, PhonesLines) {
  struct Row {
    const char* reply;
    bool usable;
    std::int32_t first, last;
  };
  const Row rows[] = {
      // A phone's own phonebook, with the number and text lengths after it
      // (Sony Ericsson and Nokia phones alike).
      {"+CPBR: (1-250),40,14", true, 1, 250},
      {"+CPBR: (1-1000),48,60", true, 1, 1000},
      // A SIM storage on a Huawei or SIMCom modem; one of a single place.
      {"+CPBR: (1-200),40,16", true, 1, 200},
      {"+CPBR: (1-1),40,14", true, 1, 1},
      // Storages counted from 0, as some Samsung phones count them.
      {"+CPBR: (0-99),40,16", true, 0, 99},
      // Blanks inside the parentheses are read past only before the numbers.
      {"+CPBR: ( 1- 250)", true, 1, 250},
      {"+CPBR: (1-250 ),40,14", false, 1, -1},
      // The wrong way round, or words in place of numbers.
      {"+CPBR: (250-1),40,14", false, 250, 1},
      {"+CPBR: (a-b),40,14", false, -1, -1},
      // A range without its parentheses, or an answer of another command:
      // no range at all.
      {"+CPBR: 1-250,40,14", false, 0, 0},
      {"+CPBR: (1-250,40,14", false, 0, 0},
      {"+CPBS: (1-250),40,14", false, 0, 0},
      {"(1-250) +CPBR:", false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    const TIndexRange got = ParseIndexRange(std::string(row.reply) + "\r\n");
    EXPECT_EQ(got.Usable(), row.usable);
    EXPECT_EQ(got.first, row.first);
    EXPECT_EQ(got.last, row.last);
  }
}

TEST(ParseStorageCounts, PhonesLines) {
  struct Row {
    const char* reply;
    bool shaped;
    std::int32_t used, total, toRead;
  };
  const Row rows[] = {
      // Used and total as 27.007 gives them: a SIM on a Huawei modem, a
      // phone's own phonebook, a full call list.
      {"+CPBS: \"SM\",12,250", true, 12, 250, 12},
      {"+CPBS: \"ME\",150,500", true, 150, 500, 150},
      {"+CPBS: \"MC\",10,10", true, 10, 10, 10},
      // A phone that counts none in use yet holds entries: the whole storage
      // is read up to the total.
      {"+CPBS: \"ME\",0,500", true, 0, 500, 500},
      {"+CPBS: \"ME\",x,500", true, -1, 500, 500},
      {"+CPBS: \"ME\", 3 , 9 ", true, 3, 9, 3},
      // Older phones name the storage only: no counts to go by.
      {"+CPBS: \"ME\"", false, -1, -1, -1},
      {"+CPBS: \"ME\",150", false, -1, -1, -1},
      // Counts that tell nothing.
      {"+CPBS: \"ME\",0,x", true, 0, -1, -1},
      {"+CPBS: \"ME\",x,y", true, -1, -1, -1},
      // Another command's answer.
      {"+CPBR: \"ME\",1,2", false, -1, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    const TStorageCounts got = ParseStorageCounts(std::string(row.reply) + "\r\n");
    EXPECT_EQ(got.shaped, row.shaped);
    EXPECT_EQ(got.used, row.used);
    EXPECT_EQ(got.total, row.total);
    if (got.shaped) {
      EXPECT_EQ(EntriesToRead(got), row.toRead);
    }
  }
}

TEST(ParseEntryLine, PhonesLines) {
  struct Row {
    const char* what;
    const char* storage;
    bool ucs2;
    std::string line;
    bool entry;
    const char* number;
    std::string name;
  };
  const std::string ivan = "\xC8\xE2\xE0\xED";  // Иван in Windows-1251
  const Row rows[] = {
      {"a phone in its own character set", "ME", false,
       "+CPBR: 1,\"+79991234567\",145,\"Ivan\"", true, "+79991234567", "Ivan"},
      {"a Sony Ericsson phone in UCS2", "ME", true,
       "+CPBR: 2,\"+79991234567\",145,\"041804320430043D\"", true, "+79991234567", ivan},
      // Huawei modems in UCS2 send the number as hex too.
      {"a Huawei modem in UCS2", "SM", true,
       "+CPBR: 3,\"002B0037003900390039\",145,\"0041006E006E0061\"", true, "+7999", "Anna"},
      // Numbers in UCS2 with the dial modifiers 27.007 allows: an extension
      // after a pause or a wait, V.250's comma pause, and blanks, kept as a
      // plain number field keeps them. Any other character keeps the field.
      {"an extension after a pause", "ME", true,
       "+CPBR: 20,\"002B00370034003900350070003100320033\",145,\"\"", true, "+7495p123", ""},
      {"an extension after a wait", "ME", true,
       "+CPBR: 21,\"0038003400390035007700310032\",145,\"\"", true, "8495w12", ""},
      {"two comma pauses", "ME", true,
       "+CPBR: 22,\"0038003400390035002C002C00310032\",145,\"\"", true, "8495,,12", ""},
      {"a number with blanks", "ME", true,
       "+CPBR: 23,\"00380020003400390035002000310032\",145,\"\"", true, "8 495 12", ""},
      {"a stray letter", "ME", true,
       "+CPBR: 24,\"0038003400390035007800310032\",145,\"\"", true,
       "0038003400390035007800310032", ""},
      {"hex-looking text without UCS2", "ME", false,
       "+CPBR: 4,\"2000\",129,\"ABBA\"", true, "2000", "ABBA"},
      {"a contact with an e-mail only", "ME", true,
       "+CPBR: 16,\"\",129,\"00530076006500740061\"", true, "", "Sveta"},
      // Call lists with a field after the text (a date, a count) number
      // their entries; the number stands in for a missing name.
      {"a missed call without a name", "MC", false,
       "+CPBR: 3,\"+79991234567\",145,\"\",0", true, "+79991234567", "03.+79991234567"},
      {"a received call with a name and its time", "RC", false,
       "+CPBR: 12,\"+79991234567\",145,\"Ivan\",\"20/12/26,10:15\"", true, "+79991234567",
       "12.Ivan"},
      {"a dialled number of a phone that adds nothing", "LD", false,
       "+CPBR: 1,\"112\",129,\"\"", true, "112", ""},
      {"a trailing field outside the call lists", "ME", false,
       "+CPBR: 5,\"112\",129,\"SOS\",0", true, "112", "SOS"},
      {"an entry cut short", "ME", false, "+CPBR: 5,\"112\",129", false, "", ""},
      {"a final line", "ME", false, "OK", false, "", ""},
  };
  fakes::FakePlatform fp;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto got = ParseEntryLine(*fp.ansi, row.storage, row.ucs2, row.line + "\r\n");
    ASSERT_EQ(got.has_value(), row.entry);
    if (!got) continue;
    EXPECT_EQ(got->number, row.number);
    EXPECT_EQ(got->name, row.name);
  }
}

// The dial characters of V.250 and 27.007 and the blank are a number's;
// every other code unit (a letter, a symbol, a Cyrillic letter) keeps the
// field as the phone sent it.
TEST(DecodeNumberField, DialCharactersOnly) {
  const std::string dial = "0123456789+*#ABCDpPwWtT,;!@ ";
  for (unsigned unit = 0; unit < 0x500; ++unit) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", unit);
    const std::string field = std::string("0038") + hex;  // "8" and the unit
    const bool isDial = unit < 0x80 && dial.find(static_cast<char>(unit)) != std::string::npos;
    EXPECT_EQ(DecodeNumberField(field, true),
              isDial ? std::string("8") + static_cast<char>(unit) : field)
        << hex;
  }
}

}  // namespace
}  // namespace zept
