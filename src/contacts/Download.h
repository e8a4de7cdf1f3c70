// The contacts phase: the phone's phonebook and call lists read with
// +CPBS/+CPBR on the monitor thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "contacts/Phonebook.h"
#include "link/Hardware.h"

namespace zept {

// Each step tells how its exchange with the phone ended; BadReply is a reply
// of the wrong shape.

// The contacts phase on the parts of a monitor thread it uses (ReadContacts
// in monitor/ binds it to the thread). `sync` hands the phonebook to the
// window on the main thread and gives false when that could not happen.
// False only when the link is gone (or `sync` could not run): a phone that
// refuses or garbles its phonebook keeps the stored one and goes on to polling.
bool RunContactsPhase(TComPort& port, AnsiCodec& ansi, FileSystem& files, TPhonebook& book,
                      bool& loadFromFile, std::uint8_t& state,
                      const std::function<bool()>& sync);
TExchangeEnd DownloadStorage(TComPort& port, AnsiCodec& ansi, TPhonebook& book,
                             const std::string& storage);
TExchangeEnd SaveStorageFile(TComPort& port, AnsiCodec& ansi, FileSystem& files,
                             TPhonebook& book, const std::string& storage);
TExchangeEnd QueryStorage(TComPort& port, TPhonebook& book);
// One chunk: Ok on "OK", ErrorLine on an error line (the entries before it
// are kept), Silence when the phone stops answering.
TExchangeEnd ReadEntries(TComPort& port, AnsiCodec& ansi, TPhonebook& book, std::int32_t first,
                         std::int32_t last, std::int32_t& counter);
// UCS2 hex text to ANSI, one code unit at a time.
std::string DecodeUcs2(AnsiCodec& ansi, const std::string& hex);
// A name as the phone sent it: UCS2 hex decoded, any other text (a phone
// that refused UCS2 sends its own character set) kept byte for byte.
std::string DecodeName(AnsiCodec& ansi, const std::string& text);
// Where the call list of storage S goes: phonepics\phonebookS.txt beside the
// executable.
std::string StorageFilePath(FileSystem& files, const std::string& storage);

}  // namespace zept
