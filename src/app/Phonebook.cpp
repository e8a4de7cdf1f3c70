#include "app/Form.h"
#include "app/Phonebook.h"
#include "contacts/CallerId.h"
#include "contacts/PhonebookFile.h"

namespace zept {

std::string PhonebookPath(const TZEPT_Form& form) { return form.FPicsPath + "phonebook.txt"; }

void LoadPhonebook(TZEPT_Form& form) {
  form.FCallerLookup.valid = false;
  ReadPhonebookFile(*form.platform().files, PhonebookPath(form), form.FPhonebook);
}

std::string FindName(const TZEPT_Form& form, const std::string& tail) {
  return FindNameIn(form.FPhonebook, tail);
}

std::string FindPicture(TZEPT_Form& form, const std::string& number) {
  return FindPictureIn(*form.platform().files, form.FPicsPath, number);
}

}  // namespace zept
