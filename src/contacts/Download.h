// The contacts phase: the phone's phonebook and call lists read with
// +CPBS/+CPBR on the monitor thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "contacts/Phonebook.h"
#include "link/Hardware.h"

namespace zept {

// How a contacts phase ended.
enum class TContactsOutcome {
  Complete,        // read whole: the phonebook handed over, the call lists written
  Stored,          // the phone gives no phonebook: the stored one stands in
  ReadAgainLater,  // stopped early (a call, a command) or a storage not given
                   // now (a busy SIM): the window's phonebook stands in, and
                   // the whole phase runs again later on this connection
  LinkLost,        // the phone stopped answering, or the window is gone
};

// Each step below tells how its exchange with the phone ended; BadReply is a
// reply of the wrong shape, Unavailable a phone that holds entries but will
// not give them now.

// What the phase needs of the monitor around it.
class TContactsLink {
 public:
  virtual ~TContactsLink() = default;
  // Hands the phonebook read whole to the window; with `loadFromFile` (none
  // read whole) the window keeps the phonebook it has. False when the window
  // is gone.
  virtual bool SyncPhonebook(bool loadFromFile) = 0;
  // A call rang or a command waits: the phase stops at this boundary
  // between two exchanges.
  virtual bool GiveWay() { return false; }
};

// The contacts phase on the thread's port (ReadContacts in monitor/ binds
// it to the thread). Files come only from storages read whole; a phase that
// gives way writes none of the storage it was reading.
TContactsOutcome RunContactsPhase(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                                  TPhonebook& book, TContactsLink& link);
// Asked between chunks: true stops the download with TExchangeEnd::GaveWay.
using GiveWayCheck = std::function<bool()>;
// Unavailable also when no entry came although the phone counts some in use.
// A storage that gives way leaves its TPhonebook part read.
TExchangeEnd DownloadStorage(TComPort& port, AnsiCodec& ansi, TPhonebook& book,
                             const std::string& storage, const GiveWayCheck& giveWay = {});
TExchangeEnd SaveStorageFile(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                             TPhonebook& book, const std::string& storage,
                             const GiveWayCheck& giveWay = {});
TExchangeEnd QueryStorage(TComPort& port, TPhonebook& book);
// One chunk: Ok on "OK", ErrorLine on an error that means "no entry in this
// range", Unavailable on any other error line (the entries before either are
// kept), Silence when the phone stops answering. Texts are read as UCS2 hex
// only when port.FUcs2 is set.
TExchangeEnd ReadEntries(TComPort& port, AnsiCodec& ansi, TPhonebook& book, std::int32_t first,
                         std::int32_t last, std::int32_t& counter);
// Whether a chunk's error line says only that the range holds no entry:
// ERROR (no +CMEE), +CME ERROR: 21 or 22, or their verbose texts.
bool IsNoEntryError(const std::string& line);
// Where the call list of storage S goes: phonepics\phonebookS.txt beside the
// executable.
std::string StorageFilePath(FileSystem& files, const std::string& storage);

}  // namespace zept
