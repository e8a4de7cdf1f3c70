#include <algorithm>
#include <limits>

#include "contacts/Download.h"
#include "contacts/PhonebookFile.h"
#include "contacts/StorageReplies.h"
#include "phone/ReadResult.h"
#include "platform/Ascii.h"
#include "platform/Deadline.h"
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

// +CPBR: 1,"+79990000001",145,"041804320430043D"
// +CPBR: 3,"+79990000003",145,"",0      (a call list: stored as 03.+79990000003)
// OK | ERROR | +CME ERROR: 22 | +CME ERROR: not found     (no entry here)
// +CME ERROR: 14 | +CME ERROR: 515                        (not now)
TExchangeEnd ReadEntries(TComPort& port, AnsiCodec& ansi, TPhonebook& book, std::int32_t first,
                         std::int32_t last, std::int32_t& counter) {
  if (!SendLine(port, SelectCommand(book.Storage) + "+CPBR=" + std::to_string(first) + "," +
                          std::to_string(last)))
    return TExchangeEnd::SendFailed;
  Clock& clock = *port.platform().clock;
  const std::uint32_t sent = clock.Tick();
  const TDeadline firstLine(sent, kLineWaitMs);
  const TDeadline whole(sent, kExchangeLimitMs);
  bool begun = false;
  std::string line;
  for (;;) {
    const int result = ReadLine(port, line);
    if (result == kReadError) return TExchangeEnd::ReadError;
    if (result == kReadSilence) {
      // A slow phone may take as long as Transact allows to begin its answer
      // (an echo without its line end is no beginning); once it has begun,
      // the first silence ends the chunk.
      if (begun || firstLine.Expired(clock)) return TExchangeEnd::Silence;
      continue;
    }
    // Bytes without line ends are no answer; nor is a chunk that never ends.
    if (port.FLineCut || whole.Expired(clock)) return TExchangeEnd::Silence;
    // A ring report before the answer, and the blank line in front of it,
    // are no beginning: a slow phone's answer may still be on its way.
    if (!IsRingReport(line) && line != "\r\n") begun = true;
    // An entry is never the chunk's end, whatever its name holds ("BOOKING").
    if (kEntryInLine.Matches(line)) {
      TakeEntry(ansi, port.FUcs2, book, line, counter);
      continue;
    }
    const std::optional<TExchangeEnd> end = FinalLine(kChunkFinals, line);
    if (end == TExchangeEnd::ErrorLine && !IsNoEntryError(line)) return TExchangeEnd::Unavailable;
    if (end) return *end;
  }
}

TExchangeEnd DownloadStorage(TComPort& port, AnsiCodec& ansi, TPhonebook& book,
                             const std::string& storage, const GiveWayCheck& giveWay) {
  book.Storage = storage;
  std::int32_t used = -1;
  const TExchangeEnd query = QueryCounts(port, book, used);
  if (query != TExchangeEnd::Ok) return query;
  book.Items.Clear();
  std::int32_t counter = 0;
  // 64-bit so that a range ending near the top of int32 cannot overflow.
  for (std::int64_t i = book.FirstIndex; i <= book.LastIndex && counter < book.UsedCount;
       i += 10) {
    if (giveWay && giveWay()) return TExchangeEnd::GaveWay;
    const TExchangeEnd end =
        ReadEntries(port, ansi, book, static_cast<std::int32_t>(i),
                    static_cast<std::int32_t>(std::min<std::int64_t>(
                        i + 9, std::numeric_limits<std::int32_t>::max())),
                    counter);
    // Phones report an empty range as an error (plain ERROR before +CMEE=1,
    // +CME ERROR: 22, +CME ERROR: not found): an empty chunk. Any other
    // error (a SIM still busy) ends the read: no empty phonebook from it.
    if (end != TExchangeEnd::Ok && end != TExchangeEnd::ErrorLine) return end;
  }
  // Counted in use but none given: a phone that answers every chunk with
  // ERROR while it is busy.
  if (counter == 0 && used > 0) return TExchangeEnd::Unavailable;
  return TExchangeEnd::Ok;
}

TExchangeEnd SaveStorageFile(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                             TPhonebook& book, const std::string& storage,
                             const GiveWayCheck& giveWay) {
  const TExchangeEnd end = DownloadStorage(port, ansi, book, storage, giveWay);
  if (end != TExchangeEnd::Ok) return end;
  // The link did its part: a file that cannot be written (a full disk) is
  // reported, but holds neither the phase nor the link up.
  const std::string path = StorageFilePath(files, storage);
  if (!WritePhonebookFile(files, path, book)) WriteLogInfo(port, "Not saved: " + path);
  return end;
}

TContactsOutcome RunContactsPhase(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                                  TPhonebook& book, TContactsLink& link) {
  // The phonebook saved by an earlier connection stands in for one the phone
  // will not give, or not yet.
  auto keepStored = [&](TContactsOutcome outcome) {
    return link.SyncPhonebook(true) ? outcome : TContactsOutcome::LinkLost;
  };
  const GiveWayCheck giveWay = [&link] { return link.GiveWay(); };
  std::string reply;
  if (Exchange(port, "AT+CPBS=\"ME\";+CPBR=?", reply) == TExchangeEnd::ErrorLine)
    return keepStored(TContactsOutcome::Stored);
  if (giveWay()) return keepStored(TContactsOutcome::ReadAgainLater);
  const TExchangeEnd me = DownloadStorage(port, ansi, book, "ME", giveWay);
  if (me == TExchangeEnd::GaveWay) return keepStored(TContactsOutcome::ReadAgainLater);
  if (LinkLost(me)) return TContactsOutcome::LinkLost;
  // A phone that will not give its phonebook now (a busy SIM) is asked again
  // later on this connection.
  if (me == TExchangeEnd::Unavailable) return keepStored(TContactsOutcome::ReadAgainLater);
  if (me != TExchangeEnd::Ok) return keepStored(TContactsOutcome::Stored);
  if (!book.File.empty() && !WritePhonebookFile(files, book.File, book))
    WriteLogInfo(port, "Not saved: " + book.File);
  if (!link.SyncPhonebook(false)) return TContactsOutcome::LinkLost;
  TPhonebook lists;
  bool again = false;
  for (const char* storage : {"MC", "RC", "LD"}) {
    // The new phonebook stands; the lists come with the next whole read.
    if (giveWay()) return TContactsOutcome::ReadAgainLater;
    // A list the phone refuses or garbles is skipped, its file left as it was.
    const TExchangeEnd end = SaveStorageFile(port, ansi, files, lists, storage, giveWay);
    if (end == TExchangeEnd::GaveWay) return TContactsOutcome::ReadAgainLater;
    if (LinkLost(end)) return TContactsOutcome::LinkLost;
    again = again || end == TExchangeEnd::Unavailable;
  }
  return again ? TContactsOutcome::ReadAgainLater : TContactsOutcome::Complete;
}

}  // namespace zept
