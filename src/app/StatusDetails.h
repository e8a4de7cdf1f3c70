// The status window's small print beside the label: the port and how the
// last attempt on it went, then the phone's battery and signal, with the
// caller during a call.
#pragma once

#include <string>

namespace zept {

class TZEPT_Form;

struct StatusDetails {
  std::u16string port;    // "COM3", "COM3: no such port", ...
  std::u16string detail;  // "Battery 80%, signal 17", the caller in a call
};

// The program's words come from Windows-1251, the caller's name from the
// phonebook through the ANSI code page, as everywhere else.
StatusDetails DescribeStatus(const TZEPT_Form& form);

}  // namespace zept
