// The contacts phase: the phone's phonebook and call lists read with
// +CPBS/+CPBR on the monitor thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "contacts/Phonebook.h"
#include "link/Hardware.h"

namespace zept {

// How a contacts phase ended.
enum class TContactsOutcome {
  Complete,        // read whole: the phonebook handed over, the call lists written
  Stored,          // the phone gives no phonebook: the stored one stands in
  ReadAgainLater,  // stopped early (a call, a command) or the phonebook not
                   // given now (a busy SIM): what was not read is read again
                   // later on this connection (TContactsReport says what)
  LinkLost,        // the phone stopped answering, or the window is gone
};

// Each step below tells how its exchange with the phone ended; BadReply is a
// reply of the wrong shape, Unavailable a phone that holds entries but will
// not give them now.

// What the phase needs of the monitor around it.
class TContactsLink {
 public:
  virtual ~TContactsLink() = default;
  // Hands the phonebook read whole to the window (phonebook.txt is written
  // just before, when the phase is given its path); with `loadFromFile`
  // (none read whole) the window keeps the phonebook it has. False when the
  // window is gone.
  virtual bool SyncPhonebook(bool loadFromFile) = 0;
  // A call rang or a command waits: the phase stops at this boundary
  // between two exchanges.
  virtual bool GiveWay() { return false; }
};

// Indexes first to last of a storage.
struct TIndexSpan {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// Where the read of a storage stood when it gave way. The next read of that
// storage on the same connection goes on from there, with the entries read
// so far, as long as the phone reports the same range and used count.
struct TReadProgress {
  std::string storage;  // empty: nothing to go on with
  std::int32_t firstIndex = 0;
  std::int32_t lastIndex = 0;
  std::int32_t usedCount = 0;
  std::int64_t next = 0;  // the first index not read
  std::int32_t counter = 0;
  TPhonebookItems items;
  // Ranges refused with a plain ERROR, to be read one index at a time.
  std::vector<TIndexSpan> refused;
};

// What the phase keeps from one run to the next on one connection; a new
// connection starts with a new one.
struct TContactsMemory {
  TReadProgress progress;
  // Storages that are read one index at a time for the rest of the
  // connection: two chunks in a row were refused and hid entries.
  std::vector<std::string> singleReads;
  // ME's count (TPhonebook::UsedCount) at its last complete read; -1 none.
  std::int32_t phonebookCount = -1;
};

// What one run of the phase reads.
struct TContactsRequest {
  // False: the call lists alone, with no ME read and no hand-over.
  bool phonebook = true;
  std::vector<std::string> lists{"MC", "RC", "LD"};
  // Where the phonebook read whole is written before it is handed over;
  // empty: not written here.
  std::string phonebookPath;
};

// What one run found.
struct TContactsReport {
  TContactsOutcome outcome = TContactsOutcome::Complete;
  bool phonebookRead = false;  // ME read whole and handed over
  bool phonebookBusy = false;  // ME held entries but would not give them now
  // The lists the run did not get to because it gave way, in order.
  std::vector<std::string> listsLeft;
};

// The contacts phase on the thread's port (ReadContacts in monitor/ binds
// it to the thread). Files come only from storages read whole; a phase that
// gives way writes none of the storage it was reading. A list the phone
// will not give keeps its file and holds nothing up.
TContactsReport RunContactsPhase(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                                 TPhonebook& book, TContactsLink& link, TContactsMemory& memory,
                                 const TContactsRequest& request);
// One run with nothing kept from an earlier one; the phonebook read whole
// is written to `phonebookPath` when one is given.
TContactsOutcome RunContactsPhase(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                                  TPhonebook& book, TContactsLink& link,
                                  const std::string& phonebookPath = {});
// Asked between chunks: true stops the download with TExchangeEnd::GaveWay.
using GiveWayCheck = std::function<bool()>;
// Unavailable also when no entry came although the phone counts some in use.
// A storage that gives way leaves its TPhonebook part read, and with
// `memory` where it stopped. A chunk refused while entries are still to come
// is read one index at a time (AT+CPBR=i).
TExchangeEnd DownloadStorage(TComPort& port, AnsiCodec& ansi, TPhonebook& book,
                             const std::string& storage, const GiveWayCheck& giveWay = {},
                             TContactsMemory* memory = nullptr);
TExchangeEnd SaveStorageFile(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                             TPhonebook& book, const std::string& storage,
                             const GiveWayCheck& giveWay = {}, TContactsMemory* memory = nullptr);
TExchangeEnd QueryStorage(TComPort& port, TPhonebook& book);
// One chunk: Ok on "OK", ErrorLine on an error that means "no entry in this
// range", Unavailable on any other error line (the entries before either are
// kept), Silence when the phone stops answering. Texts are read as UCS2 hex
// only when port.FUcs2 is set.
// `errorLine`, when given, receives the error line that ended the chunk.
TExchangeEnd ReadEntries(TComPort& port, AnsiCodec& ansi, TPhonebook& book, std::int32_t first,
                         std::int32_t last, std::int32_t& counter,
                         std::string* errorLine = nullptr);
// One index, AT+CPBS="S";+CPBR=i; the same ends as ReadEntries.
TExchangeEnd ReadEntry(TComPort& port, AnsiCodec& ansi, TPhonebook& book, std::int32_t index,
                       std::int32_t& counter);
// Whether a chunk's error line says only that the range holds no entry:
// ERROR (no +CMEE), +CME ERROR: 21 or 22, or their verbose texts.
bool IsNoEntryError(const std::string& line);
// Whether it says the storage is busy for now: +CME ERROR: 14 (SIM busy) or
// 515 (wait, still starting), or the verbose "SIM busy".
bool IsBusyError(const std::string& line);
// Whether a chunk refused with it may still be read one index at a time: a
// plain ERROR (also what phones give for an empty range), or any error that
// tells neither of an empty range nor of a busy storage.
bool MayReadSingly(const std::string& line);
// Where the call list of storage S goes: phonepics\phonebookS.txt beside the
// executable.
std::string StorageFilePath(FileSystem& files, const std::string& storage);

}  // namespace zept
