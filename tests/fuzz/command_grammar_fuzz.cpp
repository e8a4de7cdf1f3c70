// Whatever text a local program sends as a host command, the pending command
// stays one of the four codes, and a number that reaches the dial line is a
// dial string and no service code: nothing a sender writes can add commands of
// its own to it or change the phone's call settings.
//
// Input: the WM_COPYDATA bytes (a zero byte ends the text, as it does there).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Fakes.h"
#include "app/Unit1.h"

using namespace zept;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

fakes::FakePlatform& Shared() {
  static fakes::FakePlatform fp;
  return fp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TZEPT_Form form(Shared().Get(), false);
  const std::uint8_t before = form.FCommand;
  const std::string number = form.FDialNumber;
  int replies = 0;
  form.WMCopyData(data, static_cast<std::uint32_t>(size), [&replies] { ++replies; });
  Check(replies == 1);
  Check(form.FCommand <= kCommandDial);
  if (form.FDialNumber != number) {
    Check(form.FCommand == kCommandDial);
    Check(IsDialString(form.FDialNumber));
    Check(form.FDialNumber.find_first_of(";\r\n\"") == std::string::npos);
    // No network service code ("**21*number#"), whatever the phone skips
    // after it (formatting, pauses, modifiers).
    const std::size_t last = form.FDialNumber.find_last_of("0123456789*#+ABCabc");
    Check(last == std::string::npos || form.FDialNumber[last] != '#');
  }
  if (size == 0) Check(form.FCommand == before);
  // Ready for the next text.
  form.FCommand = kCommandNone;
  return 0;
}
