#include <algorithm>
#include <limits>
#include <optional>

#include "contacts/Download.h"
#include "contacts/PhonebookFile.h"
#include "contacts/StorageReplies.h"
#include "platform/Ascii.h"
#include "text/Numbers.h"
#include "text/Paths.h"
#include "text/Strings.h"

namespace zept {
namespace {

// Phone indexes and counts are decimal only.
std::int32_t DecimalOr(const std::string& s, std::int32_t def) {
  return StrToIntDef(s, def, /*allowHex=*/false);
}

// +CPBR: 12,"89990000002",129,"004F00660066006900630065"
// +CPBR: 16,"",129,"00530076006500740061"   (a contact with an e-mail only)
// +CPBR: 1,"002B00370039003900390030003000300030003000300031",145,"0041"
void TakeEntry(AnsiCodec& ansi, bool ucs2, TPhonebook& book, const std::string& line,
               std::int32_t& counter) {
  const std::optional<TEntryLine> entry = ParseEntryLine(ansi, book.Storage, ucs2, line);
  if (!entry) return;  // not an entry: nothing to take from it
  TPhonebookItem& item = book.Items.Add(entry->name);
  item.Number = entry->number;
  item.Name = entry->name;
  ++counter;
}

std::string SelectCommand(const std::string& storage) {
  return "AT+CPBS=\"" + storage + "\";";
}

}  // namespace

bool IsNoEntryError(const std::string& line) {
  const std::string text = TrimControls(line);
  if (text == "ERROR") return true;
  static const std::string cme = "+CME ERROR:";
  if (text.compare(0, cme.size(), cme) != 0) return false;
  std::string rest = TrimControls(text.substr(cme.size()));
  const std::int32_t code = DecimalOr(rest, -1);
  if (code == 21 || code == 22) return true;
  return SameAscii(rest, "invalid index") || SameAscii(rest, "not found");
}

bool IsBusyError(const std::string& line) {
  const std::string text = TrimControls(line);
  static const std::string cme = "+CME ERROR:";
  if (text.compare(0, cme.size(), cme) != 0) return false;
  const std::string rest = TrimControls(text.substr(cme.size()));
  const std::int32_t code = DecimalOr(rest, -1);
  return code == 14 || code == 515 || SameAscii(rest, "SIM busy");
}

bool MayReadSingly(const std::string& line) {
  if (TrimControls(line) == "ERROR") return true;
  return !IsNoEntryError(line) && !IsBusyError(line);
}

std::string StorageFilePath(FileSystem& files, const std::string& storage) {
  return PicsFolderFor(files.ExePath()) + "phonebook" + storage + ".txt";
}

namespace {

// +CPBR: (1-250),40,14   then   +CPBS: "ME",150,500
// `used` receives the used count as the phone gave it (-1 unreadable).
TExchangeEnd QueryCounts(TComPort& port, TPhonebook& book, std::int32_t& used) {
  used = -1;
  book.FirstIndex = 0;
  book.LastIndex = 0;
  std::string reply;
  TExchangeEnd end = Exchange(port, SelectCommand(book.Storage) + "+CPBR=?", reply);
  if (end != TExchangeEnd::Ok && end != TExchangeEnd::NoCarrier) return end;
  const TIndexRange range = ParseIndexRange(reply);
  book.FirstIndex = range.first;
  book.LastIndex = range.last;
  if (!range.Usable()) return TExchangeEnd::BadReply;

  reply.clear();
  end = Exchange(port, "AT+CPBS?", reply);
  if (end != TExchangeEnd::Ok && end != TExchangeEnd::NoCarrier) return end;
  const TStorageCounts counts = ParseStorageCounts(reply);
  if (!counts.shaped) return TExchangeEnd::BadReply;
  used = counts.used;
  // An unreadable used count is no empty storage; the total alone will do.
  if (used < 0 && counts.total <= 0) return TExchangeEnd::BadReply;
  book.UsedCount = EntriesToRead(counts);
  // "0,<unreadable>" tells nothing either: no empty phonebook from it.
  if (book.UsedCount < 0) return TExchangeEnd::BadReply;
  return TExchangeEnd::Ok;
}

}  // namespace

TExchangeEnd QueryStorage(TComPort& port, TPhonebook& book) {
  std::int32_t used = -1;
  return QueryCounts(port, book, used);
}

namespace {

// +CPBR: 1,"+79990000001",145,"041804320430043D"
// +CPBR: 3,"+79990000003",145,"",0      (a call list: stored as 03.+79990000003)
// OK | ERROR | +CME ERROR: 22 | +CME ERROR: not found     (no entry here)
// +CME ERROR: 14 | +CME ERROR: 515                        (not now)
TExchangeEnd ReadRange(TComPort& port, AnsiCodec& ansi, TPhonebook& book, const std::string& range,
                       std::int32_t& counter, std::string* errorLine) {
  if (!SendLine(port, SelectCommand(book.Storage) + "+CPBR=" + range))
    return TExchangeEnd::SendFailed;
  std::string error;
  const TExchangeEnd end =
      ReadReply(port, kChunkFinals, kChunkWait,
                [&](const std::string& line, std::optional<TExchangeEnd> final) {
                  // An entry is never the chunk's end, whatever its name holds ("BOOKING").
                  if (kEntryInLine.Matches(line))
                    TakeEntry(ansi, port.FUcs2, book, line, counter);
                  else if (final == TExchangeEnd::ErrorLine)
                    error = line;
                })
          .end;
  if (end != TExchangeEnd::ErrorLine) return end;
  if (errorLine) *errorLine = error;
  return IsNoEntryError(error) ? end : TExchangeEnd::Unavailable;
}

}  // namespace

TExchangeEnd ReadEntries(TComPort& port, AnsiCodec& ansi, TPhonebook& book, std::int32_t first,
                         std::int32_t last, std::int32_t& counter, std::string* errorLine) {
  return ReadRange(port, ansi, book, std::to_string(first) + "," + std::to_string(last), counter,
                   errorLine);
}

TExchangeEnd ReadEntry(TComPort& port, AnsiCodec& ansi, TPhonebook& book, std::int32_t index,
                       std::int32_t& counter) {
  return ReadRange(port, ansi, book, std::to_string(index), counter, nullptr);
}

namespace {

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The bytes of the file at `path`; nullopt when it cannot be read.
std::optional<std::string> FileBytes(FileSystem& files, const std::string& path) {
  std::string data;
  if (!files.ReadWhole(path, data)) return std::nullopt;
  return data;
}

// Chunks in a row that hid entries behind an error before a storage is read
// one index at a time for good.
constexpr int kSingleReadRun = 2;

}  // namespace

TExchangeEnd DownloadStorage(TComPort& port, AnsiCodec& ansi, TPhonebook& book,
                             const std::string& storage, const GiveWayCheck& giveWay,
                             TContactsMemory* memory) {
  book.Storage = storage;
  std::int32_t used = -1;
  const TExchangeEnd query = QueryCounts(port, book, used);
  if (query != TExchangeEnd::Ok) return query;
  book.Items.Clear();
  std::int32_t counter = 0;
  // 64-bit so that a range ending near the top of int32 cannot overflow.
  std::int64_t i = book.FirstIndex;
  // Ranges refused with a plain ERROR: empty, or hiding entries from a phone
  // that reads one index at a time. Read index by index once the chunks
  // are done and entries are still missing.
  std::vector<TIndexSpan> refused;
  if (memory) {
    // Where a read that gave way stopped, if the phone still shows the same
    // storage; anything else is read from the start.
    TReadProgress& p = memory->progress;
    if (p.storage == storage && p.firstIndex == book.FirstIndex &&
        p.lastIndex == book.LastIndex && p.usedCount == book.UsedCount) {
      book.Items = p.items;
      counter = p.counter;
      i = p.next;
      refused = p.refused;
    }
    p = TReadProgress{};
  }
  auto gaveWay = [&](std::int64_t next) {
    if (memory)
      memory->progress = {storage, book.FirstIndex, book.LastIndex, book.UsedCount,
                          next,    counter,         book.Items,     refused};
    return TExchangeEnd::GaveWay;
  };
  // Entries missing are counted against the used count the phone gave, not
  // against the total read in its place ("0,250" is an empty storage).
  const std::int32_t wanted = used >= 0 ? std::min(used, book.UsedCount) : book.UsedCount;
  bool single = memory && Holds(memory->singleReads, storage);
  int run = 0;  // refused ranges in a row whose entries came one by one
  // Reads `span` one index at a time; an error for one index is an empty
  // place. Two ranges in a row that hid entries: the rest of the storage is
  // read that way, for the rest of the connection.
  auto readSingly = [&](TIndexSpan span, std::size_t pending) -> std::optional<TExchangeEnd> {
    const std::int32_t before = counter;
    for (std::int64_t j = span.first; j <= span.last && counter < book.UsedCount; ++j) {
      if (giveWay && giveWay()) {
        refused.insert(refused.begin() + static_cast<std::ptrdiff_t>(pending), {j, span.last});
        return gaveWay(i);
      }
      const TExchangeEnd one = ReadEntry(port, ansi, book, static_cast<std::int32_t>(j), counter);
      if (LinkLost(one)) return one;
    }
    run = counter > before ? run + 1 : 0;
    if (run >= kSingleReadRun) {
      single = true;
      if (memory && !Holds(memory->singleReads, storage)) memory->singleReads.push_back(storage);
    }
    return std::nullopt;
  };
  while (i <= book.LastIndex && counter < book.UsedCount) {
    if (giveWay && giveWay()) return gaveWay(i);
    if (single) {
      const TExchangeEnd one = ReadEntry(port, ansi, book, static_cast<std::int32_t>(i), counter);
      if (LinkLost(one)) return one;
      ++i;
      continue;
    }
    const std::int64_t last = std::min<std::int64_t>(i + 9, std::numeric_limits<std::int32_t>::max());
    std::string error;
    const TExchangeEnd end = ReadEntries(port, ansi, book, static_cast<std::int32_t>(i),
                                         static_cast<std::int32_t>(last), counter, &error);
    const bool refusal = end == TExchangeEnd::ErrorLine || end == TExchangeEnd::Unavailable;
    if (refusal && TrimControls(error) == "ERROR") {
      refused.push_back({i, last});
    } else if (refusal && counter < wanted && MayReadSingly(error)) {
      // Neither an empty range nor a busy storage (+CME ERROR: 4, "not
      // supported"): a phone that cannot read several entries at once.
      const TIndexSpan span{i, last};
      i = last + 1;
      const std::optional<TExchangeEnd> one = readSingly(span, refused.size());
      if (one) return *one;
      continue;
    } else {
      run = 0;
      // Phones report an empty range as an error (+CME ERROR: 22, +CME
      // ERROR: not found): an empty chunk. Any other error (a SIM still
      // busy) ends the read: no empty phonebook from it.
      if (end != TExchangeEnd::Ok && end != TExchangeEnd::ErrorLine) return end;
    }
    i = last + 1;
  }
  // Entries still missing behind plain ERRORs. A phone that refuses
  // everything while it is busy gives nothing that way either: two ranges
  // with nothing, and nothing read at all, end the attempt.
  int fruitless = 0;
  while (!refused.empty() && counter < wanted && !(counter == 0 && fruitless >= 2)) {
    const TIndexSpan span = refused.front();
    refused.erase(refused.begin());
    const std::int32_t before = counter;
    const std::optional<TExchangeEnd> end = readSingly(span, 0);
    if (end) return *end;
    fruitless = counter > before ? 0 : fruitless + 1;
  }
  // Counted in use but none given: a phone that answers every chunk with
  // ERROR while it is busy.
  if (counter == 0 && used > 0) return TExchangeEnd::Unavailable;
  return TExchangeEnd::Ok;
}

TExchangeEnd SaveStorageFile(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                             TPhonebook& book, const std::string& storage,
                             const GiveWayCheck& giveWay, TContactsMemory* memory) {
  const TExchangeEnd end = DownloadStorage(port, ansi, book, storage, giveWay, memory);
  if (end != TExchangeEnd::Ok) return end;
  // The link did its part: a file that cannot be written (a full disk) is
  // reported, but holds neither the phase nor the link up.
  const std::string path = StorageFilePath(files, storage);
  if (!WritePhonebookFile(files, path, book)) WriteLogInfo(port, "Not saved: " + path);
  return end;
}

TContactsReport RunContactsPhase(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                                 TPhonebook& book, TContactsLink& link, TContactsMemory& memory,
                                 const TContactsRequest& request) {
  TContactsReport report;
  auto ended = [&report](TContactsOutcome outcome) {
    report.outcome = outcome;
    return report;
  };
  // The phonebook saved by an earlier connection stands in for one the phone
  // will not give, or not yet.
  auto keepStored = [&](TContactsOutcome outcome) {
    return ended(link.SyncPhonebook(true) ? outcome : TContactsOutcome::LinkLost);
  };
  const GiveWayCheck giveWay = [&link] { return link.GiveWay(); };
  if (request.phonebook) {
    std::string reply;
    if (Exchange(port, "AT+CPBS=\"ME\";+CPBR=?", reply) == TExchangeEnd::ErrorLine)
      return keepStored(TContactsOutcome::Stored);
    if (giveWay()) return keepStored(TContactsOutcome::ReadAgainLater);
    const TExchangeEnd me = DownloadStorage(port, ansi, book, "ME", giveWay, &memory);
    if (me == TExchangeEnd::GaveWay) return keepStored(TContactsOutcome::ReadAgainLater);
    if (LinkLost(me)) return ended(TContactsOutcome::LinkLost);
    // A phone that will not give its phonebook now (a busy SIM) is asked again
    // later on this connection.
    if (me == TExchangeEnd::Unavailable) {
      report.phonebookBusy = true;
      return keepStored(TContactsOutcome::ReadAgainLater);
    }
    if (me != TExchangeEnd::Ok) return keepStored(TContactsOutcome::Stored);
    memory.phonebookCount = book.UsedCount;
    // Written here only when it changed: an unchanged phonebook costs the
    // disk nothing, and a file that cannot be written holds nothing up.
    const std::string& path = request.phonebookPath;
    if (!path.empty()) {
      const std::string text = PhonebookFileText(book);
      if (FileBytes(files, path) != text && !WriteFileWhole(files, path, text))
        WriteLogInfo(port, "Not saved: " + path);
    }
    if (!link.SyncPhonebook(false)) return ended(TContactsOutcome::LinkLost);
    report.phonebookRead = true;
  }
  TPhonebook lists;
  for (std::size_t n = 0; n < request.lists.size(); ++n) {
    const std::string& storage = request.lists[n];
    auto left = [&] {
      report.listsLeft.assign(request.lists.begin() + static_cast<std::ptrdiff_t>(n),
                              request.lists.end());
      return ended(TContactsOutcome::ReadAgainLater);
    };
    // The new phonebook stands; the lists left are read later.
    if (giveWay()) return left();
    // A list the phone refuses, garbles or will not give now is skipped,
    // its file left as it was, until the next call or connection.
    const TExchangeEnd end = SaveStorageFile(port, ansi, files, lists, storage, giveWay, &memory);
    if (end == TExchangeEnd::GaveWay) return left();
    if (LinkLost(end)) return ended(TContactsOutcome::LinkLost);
  }
  return ended(TContactsOutcome::Complete);
}

TContactsOutcome RunContactsPhase(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                                  TPhonebook& book, TContactsLink& link,
                                  const std::string& phonebookPath) {
  TContactsMemory memory;
  TContactsRequest request;
  request.phonebookPath = phonebookPath;
  return RunContactsPhase(port, ansi, files, book, link, memory, request).outcome;
}

}  // namespace zept
