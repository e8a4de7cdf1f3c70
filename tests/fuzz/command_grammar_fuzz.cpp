// Whatever text a local program sends as a host command, the pending command
// stays one of the five codes, a number that reaches the dial line is a
// dial string and, as the phone model reads that line, no service code, and
// tones are 1 to 32 tone characters, each a whole AT+VTS line: nothing a
// sender writes can add commands of its own or change the phone's call
// settings.
//
// Input: the WM_COPYDATA bytes (a zero byte ends the text, as it does there).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Fakes.h"
#include "PhoneModel.h"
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

// The number a phone dials for this command line: the phone model parses
// it as it parses every line from ZEPT.
std::string DialledByPhone(const std::string& line) {
  phonesim::PhoneModel phone;
  phone.FromHost(line + "\r\n", 0);
  return phone.Calls().empty() ? std::string() : phone.Calls().back().number;
}

// What 27.007 hands to the network as a supplementary-service or MMI code
// rather than a call: "*#06#", "**21*number#", "#31#number".
bool IsMmiCode(const std::string& dialled) {
  if (dialled.empty()) return false;
  if (dialled.back() == '#') return true;
  const std::size_t first = dialled[0] == '+' ? 1 : 0;
  return dialled.size() > first && (dialled[first] == '*' || dialled[first] == '#') &&
         dialled.find('#', first) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TZEPT_Form form(Shared().Get(), false);
  const std::uint8_t before = form.FCommand;
  const std::string number = form.FDialNumber;
  const std::string tones = form.FTones;
  int replies = 0;
  form.WMCopyData(data, static_cast<std::uint32_t>(size), [&replies] { ++replies; });
  Check(replies == 1);
  Check(form.FCommand <= kCommandTones);
  if (form.FTones != tones) {
    Check(form.FCommand == kCommandTones);
    Check(!form.FTones.empty() && form.FTones.size() <= kMaxTones);
    Check(form.FTones.find_first_not_of("0123456789*#ABCD") == std::string::npos);
  }
  if (form.FDialNumber != number) {
    Check(form.FCommand == kCommandDial);
    Check(IsDialString(form.FDialNumber));
    Check(form.FDialNumber.find_first_of(";\r\n\"") == std::string::npos);
    Check(form.FDialNumber.size() <= kMaxDialLength + 1);  // "+" may go in front
    Check(!IsMmiCode(DialledByPhone(form.FDialCmd + form.FDialNumber + ";")));
  }
  if (size == 0) Check(form.FCommand == before);
  // Ready for the next text.
  form.FCommand = kCommandNone;
  return 0;
}
