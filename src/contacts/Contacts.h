// Phonebook download, phonebook files and caller identification.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "contacts/Phonebook.h"
#include "link/Hardware.h"

namespace zept {

// How a chunk of entries ended.
enum class TChunkEnd {
  Ok,         // "OK"
  NotFound,   // exactly "+CME ERROR: 21" or "+CME ERROR: 22": nothing used in the range
  ErrorLine,  // any other line containing "ERROR"
  NoLine,     // failed send, silence or a read error
};

// Download (monitor thread).
// The contacts phase on the parts of a monitor thread it uses (ReadContacts
// in monitor/ binds it to the thread). `sync` hands the phonebook to the
// window on the main thread and gives false when that could not happen.
bool RunContactsPhase(TComPort& port, TPhonebook& book, bool& loadFromFile,
                      std::uint8_t& state, const std::function<bool()>& sync);
// `refused`, when given, is set to whether a false came from the phone
// refusing the storage with an error line (in its query or in a chunk).
bool DownloadStorage(TComPort& port, TPhonebook& book, const std::string& storage,
                     bool* refused = nullptr);
bool SaveStorageFile(TComPort& port, TPhonebook& book, const std::string& storage,
                     bool* refused = nullptr);
bool QueryStorage(TComPort& port, TPhonebook& book, bool* refused = nullptr);
// True when the chunk ended with "OK" or with a not-found report.
bool ReadEntries(TComPort& port, TPhonebook& book, std::int32_t first, std::int32_t last,
                 std::int32_t& counter, TChunkEnd* end = nullptr);
// UCS2 hex text to ANSI, one code unit at a time.
std::string DecodeUcs2(AnsiCodec& ansi, const std::string& hex);
// Where the call list of storage S goes: phonepics\phonebookS.txt beside the
// executable.
std::string StorageFilePath(FileSystem& files, const std::string& storage);

// Files.
void WritePhonebookFile(const std::string& path, const TPhonebook& book);
// Replaces book.Items by the items of the file; a missing file leaves them empty.
void ReadPhonebookFile(const std::string& path, TPhonebook& book);
// The same on the file's bytes.
void ParsePhonebookText(const std::string& data, TPhonebook& book);

// Caller identification (main thread).
std::string NumberTail(const std::string& number);
std::string FindNameIn(const TPhonebook& book, const std::string& tail);
std::string FindPictureIn(FileSystem& files, const std::string& picsPath,
                          const std::string& number);

}  // namespace zept
