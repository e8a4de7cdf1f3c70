// The window's phonebook and caller lookups.
#pragma once

#include <string>

#include "app/Form.h"

namespace zept {

// The phonebook file is "phonebook.txt" in the pics folder; the contacts
// phase writes it, the window reads it at start.
std::string PhonebookPath(const TZEPT_Form& form);
void LoadPhonebook(TZEPT_Form& form);
std::string FindName(const TZEPT_Form& form, const std::string& tail);
std::string FindPicture(TZEPT_Form& form, const std::string& number);

}  // namespace zept
