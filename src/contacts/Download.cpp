#include <algorithm>
#include <cstdio>
#include <limits>

#include "contacts/Contacts.h"
#include "phone/PhoneTypes.h"
#include "text/Fields.h"
#include "text/Numbers.h"
#include "text/Paths.h"
#include "text/Strings.h"

namespace zept {
namespace {

// Phone indexes and counts are decimal only.
std::int32_t DecimalOr(const std::string& s, std::int32_t def) {
  return StrToIntDef(s, def, /*allowHex=*/false);
}

bool IsNotFoundReport(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line == "+CME ERROR: 21" || line == "+CME ERROR: 22";
}

std::string SelectCommand(const std::string& storage) {
  return "AT+CPBS=\"" + storage + "\";";
}

}  // namespace

std::string DecodeUcs2(AnsiCodec& ansi, const std::string& hex) {
  std::string name;
  // A last group of one digit is dropped; of two or three it is read short.
  for (std::size_t pos = 0; pos + 1 < hex.size(); pos += 4)
    name += ansi.FromUtf16Unit(HexUnit(hex.substr(pos, 4)));
  return name;
}

std::string StorageFilePath(FileSystem& files, const std::string& storage) {
  return PicsFolderFor(files.ExePath()) + "phonebook" + storage + ".txt";
}

bool QueryStorage(TComPort& port, TPhonebook& book, bool* refused) {
  if (refused) *refused = false;
  book.FirstIndex = 0;
  book.LastIndex = 0;
  std::string reply;
  if (!Transact(port, SelectCommand(book.Storage) + "+CPBR=?", reply, refused)) return false;
  const std::size_t marker = reply.find("+CPBR:");
  if (marker == std::string::npos) return false;
  const std::size_t close = reply.find(')', marker);
  if (close == std::string::npos) return false;
  const std::size_t open = reply.rfind('(', close);
  const std::size_t dash = reply.rfind('-', close);
  if (open == std::string::npos || open < marker || dash == std::string::npos || dash < open)
    return false;
  book.FirstIndex = DecimalOr(reply.substr(open + 1, dash - open - 1), -1);
  book.LastIndex = DecimalOr(reply.substr(dash + 1, close - dash - 1), -1);
  if (book.LastIndex <= book.FirstIndex) return false;

  reply.clear();
  if (!Transact(port, "AT+CPBS?", reply, refused)) return false;
  if (!Contains(reply, "+CPBS:")) return false;
  const std::size_t comma1 = reply.find(',', 5);
  if (comma1 == std::string::npos) return false;
  const std::size_t comma2 = reply.find(',', comma1 + 1);
  if (comma2 == std::string::npos) return false;
  const std::int32_t used =
      DecimalOr(TrimControls(reply.substr(comma1 + 1, comma2 - comma1 - 1)), -1);
  std::string rest = reply.substr(comma2 + 1);
  if (!rest.empty()) rest.pop_back();  // the line's LF
  const std::int32_t total = DecimalOr(TrimControls(rest), -1);
  book.UsedCount = used == 0 ? total : used;
  return true;
}

bool ReadEntries(TComPort& port, TPhonebook& book, std::int32_t first, std::int32_t last,
                 std::int32_t& counter, TChunkEnd* end) {
  TChunkEnd dummy;
  TChunkEnd& result = end ? *end : dummy;
  result = TChunkEnd::NoLine;
  if (!SendLine(port, SelectCommand(book.Storage) + "+CPBR=" + std::to_string(first) + "," +
                          std::to_string(last)))
    return false;
  AnsiCodec& ansi = *port.platform().ansi;
  std::string line;
  for (;;) {
    if (ReadLine(port, line) != kReadLine) return false;
    if (Contains(line, "OK")) {
      result = TChunkEnd::Ok;
      return true;
    }
    if (IsNotFoundReport(line)) {
      result = TChunkEnd::NotFound;
      return true;
    }
    if (Contains(line, "ERROR")) {
      result = TChunkEnd::ErrorLine;
      return false;
    }
    if (!Contains(line, "+CPBR:")) continue;
    const std::vector<std::string> items = SplitDelimitedText(line);
    if (items.size() < 5) continue;  // not an entry: nothing to take from it
    const std::string& number = items[2];
    std::string name = DecodeUcs2(ansi, items[4]);
    if (items.size() > 5) {
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "%02i.", DecimalOr(items[1], 0));
      name = prefix + (name.empty() ? number : name);
    }
    TPhonebookItem& item = book.Items.Store(name);
    item.Number = number;
    item.Name = name;
    ++counter;
  }
}

bool DownloadStorage(TComPort& port, TPhonebook& book, const std::string& storage,
                     bool* refused) {
  if (refused) *refused = false;
  book.Storage = storage;
  if (!QueryStorage(port, book, refused)) return false;
  book.Items.Clear();
  std::int32_t counter = 0;
  // 64-bit so that a range ending near the top of int32 cannot overflow.
  for (std::int64_t i = book.FirstIndex; i <= book.LastIndex && counter < book.UsedCount;
       i += 10) {
    TChunkEnd end;
    if (!ReadEntries(port, book, static_cast<std::int32_t>(i),
                     static_cast<std::int32_t>(std::min<std::int64_t>(
                         i + 9, std::numeric_limits<std::int32_t>::max())),
                     counter, &end)) {
      if (refused) *refused = end == TChunkEnd::ErrorLine;
      return false;
    }
  }
  return true;
}

bool SaveStorageFile(TComPort& port, TPhonebook& book, const std::string& storage,
                     bool* refused) {
  if (!DownloadStorage(port, book, storage, refused)) return false;
  WritePhonebookFile(StorageFilePath(*port.platform().files, storage), book);
  return true;
}

bool RunContactsPhase(TComPort& port, TPhonebook& book, bool& loadFromFile,
                      std::uint8_t& state, const std::function<bool()>& sync) {
  loadFromFile = false;
  std::string reply;
  bool errorLine = false;
  if (!Transact(port, "AT+CPBS=\"ME\";+CPBR=?", reply, &errorLine) && errorLine) {
    loadFromFile = true;
    if (!sync()) return false;
    state = kStateReady;
    return true;
  }
  if (!DownloadStorage(port, book, "ME")) return false;
  if (!sync()) return false;
  TPhonebook lists;
  for (const char* storage : {"MC", "RC", "LD"}) {
    bool refused = false;
    // A phone without this call list refuses it; the other lists still count.
    if (!SaveStorageFile(port, lists, storage, &refused) && !refused) return false;
  }
  state = kStateReady;
  return true;
}

}  // namespace zept
