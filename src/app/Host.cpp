// The window's host operations: each takes one snapshot of the window and
// runs the bridge's operation on it.
#include <string>

#include "app/Unit1.h"
#include "contacts/Contacts.h"
#include "host/HostBridge.h"

namespace zept {

namespace {

THostBridge Bridge(TZEPT_Form& form) {
  return THostBridge(form.platform().host, *form.platform().ansi);
}

}  // namespace

HostSnapshot TakeHostSnapshot(TZEPT_Form& form) {
  HostSnapshot s;
  s.state = form.FState;
  s.statusText = StatusText(form);
  s.signal = form.FSignal;
  s.battery = form.FBattery;
  s.number = form.FNumber;
  // The caller lookups run whether or not the host is there.
  s.callerName = FindName(form, NumberTail(form.FNumber));
  s.numberForm = FindPicture(form, form.FNumber);
  return s;
}

void UpdateHost(TZEPT_Form& form) { Bridge(form).UpdateHost(TakeHostSnapshot(form)); }

void ShowCaller(TZEPT_Form& form) { Bridge(form).ShowCaller(TakeHostSnapshot(form)); }

void OpenCallScreen(TZEPT_Form& form) { Bridge(form).OpenCallScreen(TakeHostSnapshot(form)); }

void CloseCallScreen(TZEPT_Form& form) { Bridge(form).CloseCallScreen(); }

void Button1Click(TZEPT_Form& form) {
  form.FNumber = kTestNumber;
  OpenCallScreen(form);
  ShowCaller(form);
}

void Button2Click(TZEPT_Form& form) { CloseCallScreen(form); }

}  // namespace zept
