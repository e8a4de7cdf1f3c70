// Whatever the configuration file holds, the window starts with it, and the
// five keys written back at shutdown read back to the same settings. A
// number is either read whole or the default is taken.
//
// Input: the values of COM, pics_path, Answer, Hangup, Dial, demo and
// debuglog, separated by LF bytes (a profile value holds no line break).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fakes.h"
#include "app/Unit1.h"
#include "text/Numbers.h"

using namespace zept;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

const char* const kKeys[] = {"COM", "pics_path", "Answer", "Hangup", "Dial", "demo", "debuglog"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> values(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      values.emplace_back();
    else
      values.back() += static_cast<char>(data[i]);
  }

  for (const std::string& v : values) {
    const std::int32_t a = StrToIntDef(v, 0x1234567), b = StrToIntDef(v, -7);
    Check(a == b || (a == 0x1234567 && b == -7));
    if (a == b) Check(StrToIntDef(std::to_string(a), 0) == a);
  }

  fakes::FakePlatform fp;
  fp.exePath = "/zept-fuzz/ZEPT.exe";
  const std::string ini = "/zept-fuzz/ZEPT.ini";
  for (std::size_t k = 0; k < values.size() && k < 7; ++k)
    fp.profile.files[ini]["Main"][kKeys[k]] = values[k];
  TZEPT_Form first(fp.Get(), false);
  if (values.size() > 0) Check(first.FPortName == values[0]);
  first.WriteConfig(ini);
  TZEPT_Form second(fp.Get(), false);
  Check(second.FPortName == first.FPortName && second.FPicsPath == first.FPicsPath &&
        second.FAnswerCmd == first.FAnswerCmd && second.FHangupCmd == first.FHangupCmd &&
        second.FDialCmd == first.FDialCmd && second.FDemo == first.FDemo &&
        second.FDebugLog == first.FDebugLog);
  StatusText(second);
  return 0;
}
