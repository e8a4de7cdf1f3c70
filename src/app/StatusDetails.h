// The status window's small print beside the label: the port and how the
// last attempt on it went, the caller during a call, then the phone's
// battery and signal.
#pragma once

#include <string>

#include "app/Texts.h"

namespace zept {

class TZEPT_Form;

struct StatusDetails {
  std::u16string port;       // "COM3", "COM3: no such port", ...
  std::u16string condition;  // the part after the port: "no such port"; may be empty
  std::u16string caller;  // the other party's name, or number, in a call
  std::u16string levels;  // "Battery 80%, signal 17"; empty until the phone told them
};

// The words come from `texts` (the user's language), the caller's name from
// the phonebook through the ANSI code page, as everywhere else.
StatusDetails DescribeStatus(const TZEPT_Form& form, const TextTable& texts);

}  // namespace zept
