#include "host/HostBridge.h"

#include <memory>
#include <string>

#include "text/Cp1251.h"

namespace zept {

namespace {

// One connection lasts one operation: the object is released when this goes
// out of scope, on every path. Null when the host window is missing or the
// object cannot be created; nothing is reported either way.
std::unique_ptr<HostObject> Connect(HostConnector* host) {
  if (host == nullptr) return nullptr;
  if (!host->FindWindowByCaption(kHostCaption)) return nullptr;
  return host->Create(kHostProgId);
}

// A command made only of the program's own texts (Windows-1251).
bool Execute(HostObject& host, const std::string& text) {
  return CallHost(host, "Execute", Cp1251ToUtf16(text));
}

// A command ending in a name or file name from the phone (ANSI code page).
bool Execute(AnsiCodec& ansi, HostObject& host, const std::string& command,
             const std::string& name) {
  std::u16string arg = Cp1251ToUtf16(command);
  arg += ansi.ToUtf16(name);
  return CallHost(host, "Execute", arg);
}

// GetInfo "DVSCREEN" compared with the call skin, after the system's ANSI
// conversion and upper-casing; a folder or spaces around the name do not count.
bool CallSkinShown(AnsiCodec& ansi, HostObject& host, bool& shown) {
  std::u16string screen;
  if (!CallHost(host, "GetInfo", u"DVSCREEN", &screen)) return false;
  shown = ansi.Upper(ansi.FromUtf16(screen)) == kCallSkinUpper;
  return true;
}

// Leaves the call skin: "RESUME" first where the host is to play on, then
// "EXIT".
bool ExitCallSkin(HostObject& host, bool resume) {
  if (resume && !Execute(host, "RESUME")) return false;
  return Execute(host, "EXIT");
}

// Leaves the call skin on a connection of its own, only while it is shown.
void ExitShownCallSkin(HostConnector* connector, AnsiCodec& ansi, bool resume) {
  auto host = Connect(connector);
  if (!host) return;
  bool shown = false;
  if (!CallSkinShown(ansi, *host, shown) || !shown) return;
  ExitCallSkin(*host, resume);
}

}  // namespace

bool CallHost(HostObject& host, const std::string& method, const std::u16string& arg,
              std::u16string* result) {
  return host.Call(method, arg, result);
}

void THostBridge::UpdateHost(const HostSnapshot& s) const {
  auto host = Connect(connector_);
  if (!host) return;
  const bool link = s.state != kStateNoLink;
  const std::string label =
      link ? "SETLABEL;CUSTOMTELMARIX;ON@OFF@" + std::to_string(s.signal) + "@" +
                 std::to_string(s.battery) + "@"
           : std::string("SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@");
  if (!Execute(*host, label)) return;
  if (!Execute(*host, link ? "SETIND;!PHONE;ON" : "SETIND;!PHONE;OFF")) return;
  if (!Execute(*host, "SETLABEL;CUSTOMFONESTATUS;" + s.statusText)) return;
  bool shown = false;
  if (!CallSkinShown(ansi_, *host, shown)) return;
  if (shown && s.state == kStateReady) ExitCallSkin(*host, true);
}

void THostBridge::ShowCaller(const HostSnapshot& s) const {
  auto host = Connect(connector_);
  if (!host) return;
  if (!Execute(ansi_, *host, "SETLABEL;CUSTOMNUMBER;", s.numberForm)) return;
  Execute(ansi_, *host, "SETLABEL;CUSTOMCALLER;", s.callerName);
}

void THostBridge::OpenCallScreen(const HostSnapshot& s) const {
  ShowCaller(s);
  auto host = Connect(connector_);
  if (!host) return;
  bool shown = false;
  if (!CallSkinShown(ansi_, *host, shown) || shown) return;
  if (!Execute(*host, "LOAD;fonecall.skin")) return;
  Execute(*host, "PAUSE");
}

void THostBridge::CloseCallScreen() const { ExitShownCallSkin(connector_, ansi_, false); }

void THostBridge::LeaveCallScreen() const { ExitShownCallSkin(connector_, ansi_, true); }

}  // namespace zept
