#include "host/HostBridge.h"

#include <memory>
#include <string>

#include "app/Unit1.h"
#include "contacts/Contacts.h"
#include "platform/Platform.h"

namespace zept {

namespace {

// One connection lasts one operation: the object is released when this goes
// out of scope, on every path. Null when the host window is missing or the
// object cannot be created; nothing is reported either way.
std::unique_ptr<HostObject> Connect(TZEPT_Form& form) {
  HostConnector* host = form.platform().host;
  if (host == nullptr) return nullptr;
  if (!host->FindWindowByCaption(kHostCaption)) return nullptr;
  return host->Create(kHostProgId);
}

bool Execute(HostObject& host, const std::string& text) {
  return CallHost(host, "Execute", text);
}

// GetInfo "DVSCREEN" compared with the call skin, after the system's ANSI
// upper-casing; a folder or spaces around the name do not count.
bool CallSkinShown(TZEPT_Form& form, HostObject& host, bool& shown) {
  std::string screen;
  if (!CallHost(host, "GetInfo", "DVSCREEN", &screen)) return false;
  shown = form.platform().ansi->Upper(screen) == kCallSkinUpper;
  return true;
}

}  // namespace

bool CallHost(HostObject& host, const std::string& method, const std::string& arg,
              std::string* result) {
  return host.Call(method, arg, result);
}

void UpdateHost(TZEPT_Form& form) {
  auto host = Connect(form);
  if (!host) return;
  const bool link = form.FState != kStateNoLink;
  const std::string label =
      link ? "SETLABEL;CUSTOMTELMARIX;ON@OFF@" + std::to_string(form.FSignal) + "@" +
                 std::to_string(form.FBattery) + "@"
           : std::string("SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@");
  if (!Execute(*host, label)) return;
  if (!Execute(*host, link ? "SETIND;!PHONE;ON" : "SETIND;!PHONE;OFF")) return;
  if (!Execute(*host, "SETLABEL;CUSTOMFONESTATUS;" + StatusText(form))) return;
  bool shown = false;
  if (!CallSkinShown(form, *host, shown)) return;
  if (shown && form.FState == kStateReady) {
    if (!Execute(*host, "RESUME")) return;
    Execute(*host, "EXIT");
  }
}

void ShowCaller(TZEPT_Form& form) {
  // The lookups run whether or not the host is there.
  const std::string name = FindName(form, NumberTail(form.FNumber));
  const std::string numberForm = FindPicture(form, form.FNumber);
  const std::string callerCmd = "SETLABEL;CUSTOMCALLER;" + name;
  const std::string numberCmd = "SETLABEL;CUSTOMNUMBER;" + numberForm;

  auto host = Connect(form);
  if (!host) return;
  if (!Execute(*host, numberCmd)) return;
  Execute(*host, callerCmd);
}

void OpenCallScreen(TZEPT_Form& form) {
  ShowCaller(form);
  auto host = Connect(form);
  if (!host) return;
  bool shown = false;
  if (!CallSkinShown(form, *host, shown) || shown) return;
  if (!Execute(*host, "LOAD;fonecall.skin")) return;
  Execute(*host, "PAUSE");
}

void CloseCallScreen(TZEPT_Form& form) {
  auto host = Connect(form);
  if (!host) return;
  bool shown = false;
  if (!CallSkinShown(form, *host, shown) || !shown) return;
  Execute(*host, "EXIT");
}

void Button1Click(TZEPT_Form& form) {
  form.FNumber = kTestNumber;
  OpenCallScreen(form);
  ShowCaller(form);
}

void Button2Click(TZEPT_Form& form) { CloseCallScreen(form); }

}  // namespace zept
