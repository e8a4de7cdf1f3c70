#include "app/Form.h"
#include "app/Phonebook.h"
#include "contacts/CallerId.h"
#include "contacts/PhonebookFile.h"

namespace zept {

bool SavePhonebook(TZEPT_Form& form) {
  return WritePhonebookFile(*form.platform().files, form.FPicsPath + "phonebook.txt",
                            form.FPhonebook);
}

void LoadPhonebook(TZEPT_Form& form) {
  ReadPhonebookFile(form.FPicsPath + "phonebook.txt", form.FPhonebook);
}

std::string FindName(const TZEPT_Form& form, const std::string& tail) {
  return FindNameIn(form.FPhonebook, tail);
}

std::string FindPicture(TZEPT_Form& form, const std::string& number) {
  return FindPictureIn(*form.platform().files, form.FPicsPath, number);
}

}  // namespace zept
