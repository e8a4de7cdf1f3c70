// Phonebook download, phonebook files and caller identification.
#pragma once

#include <cstdint>
#include <string>

#include "contacts/Phonebook.h"
#include "link/Hardware.h"

namespace zept {

class TReadThread;
class TZEPT_Form;

// Download (monitor thread).
bool ReadContacts(TReadThread& thread);
bool DownloadStorage(TComPort& port, TPhonebook& book, const std::string& storage);
bool SaveStorageFile(TComPort& port, TPhonebook& book, const std::string& storage);
bool QueryStorage(TComPort& port, TPhonebook& book);
bool ReadEntries(TComPort& port, TPhonebook& book, std::int32_t first, std::int32_t last,
                 std::int32_t& counter);
// UCS2 hex text to ANSI, one code unit at a time.
std::string DecodeUcs2(AnsiCodec& ansi, const std::string& hex);

// Files.
void WritePhonebookFile(const std::string& path, const TPhonebook& book);
void SavePhonebook(TZEPT_Form& form);
void LoadPhonebook(TZEPT_Form& form);
void SyncPhonebook(TReadThread& thread);  // main thread, inside Synchronize

// Caller identification (main thread).
std::string NumberTail(const std::string& number);
std::string FindName(const TZEPT_Form& form, const std::string& tail);
std::string FindPicture(TZEPT_Form& form, const std::string& number);

}  // namespace zept
