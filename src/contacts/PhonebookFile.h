// The phonebook text file: "0", then one "LST<number>||<name>" line per
// item, every line ending in CR LF.
#pragma once

#include <string>

#include "contacts/Phonebook.h"
#include "platform/Platform.h"

namespace zept {

// The file's bytes for a phonebook.
std::string PhonebookFileText(const TPhonebook& book);
// Replaces the file whole (WriteFileWhole): false when it could not, and the
// old file is then as it was.
bool WritePhonebookFile(FileSystem& files, const std::string& path, const TPhonebook& book);
// Replaces book.Items by the items of the file; a missing file leaves them empty.
void ReadPhonebookFile(FileSystem& files, const std::string& path, TPhonebook& book);
// The same on the file's bytes.
void ParsePhonebookText(const std::string& data, TPhonebook& book);

}  // namespace zept
