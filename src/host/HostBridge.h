// Everything ZEPT sends to the host's automation object. The bridge knows no
// window: each operation runs on one snapshot of what the window shows,
// through the host connector and the code page it is given.
#pragma once

#include <cstdint>
#include <string>

#include "phone/PhoneState.h"
#include "platform/Platform.h"

namespace zept {

// The host as ZEPT knows it.
constexpr const char* kHostCaption = "Carvelo";
constexpr const char* kHostProgId = "Drivora.SDK";
// Upper-cased name of the call skin, compared with GetInfo "DVSCREEN".
constexpr const char* kCallSkinUpper = "FONECALL.SKIN";
// What Button1Click puts into FNumber.
constexpr const char* kTestNumber = "9161234567";

// What the bridge sends, taken from the window at one moment.
struct HostSnapshot {
  PhoneState state = kStateNoLink;
  std::string statusText;    // StatusText of that state
  std::int32_t signal = 0;
  std::int32_t battery = 0;
  std::string callerName;    // FindName of the number's last ten characters
  std::string numberForm;    // FindPicture of the whole number
};

// One late-bound call with one text argument; false on any failure. The
// result text is stored in *result when it is wanted. The argument is
// UTF-16 already: the program's own texts are converted from Windows-1251,
// names and file names from the phone through the ANSI code page.
bool CallHost(HostObject& host, const std::string& method, const std::u16string& arg,
              std::u16string* result = nullptr);

// The operations. Each opens one connection of its own and releases it on
// every path; a failing call ends that operation silently.
class THostBridge {
 public:
  // `connector` may be null (no host at all); `ansi` converts names and
  // the skin name, and gives the system's upper-casing for the latter.
  THostBridge(HostConnector* connector, AnsiCodec& ansi) : connector_(connector), ansi_(ansi) {}

  void UpdateHost(const HostSnapshot& s) const;
  void ShowCaller(const HostSnapshot& s) const;
  void OpenCallScreen(const HostSnapshot& s) const;
  void CloseCallScreen() const;
  // "RESUME" then "EXIT" when the call skin is shown: the calls that follow
  // the end of a call, for when the link goes or ZEPT ends instead.
  void LeaveCallScreen() const;

 private:
  HostConnector* connector_;
  AnsiCodec& ansi_;
};

}  // namespace zept
