// The window's host operations: each takes one snapshot of the window and
// hands the bridge's operation on it to the host thread.
#include <string>
#include <utility>

#include "app/Form.h"
#include "app/Host.h"
#include "app/Phonebook.h"
#include "app/Status.h"
#include "contacts/CallerId.h"
#include "host/HostBridge.h"
#include "host/HostThread.h"

namespace zept {

namespace {

THostUpdate Only(bool THostUpdate::*operation) {
  THostUpdate update;
  update.*operation = true;
  return update;
}

}  // namespace

HostSnapshot TakeHostSnapshot(TZEPT_Form& form) {
  HostSnapshot s;
  s.state = form.FState;
  s.statusText = StatusText(form);
  s.signal = form.FSignal;
  s.battery = form.FBattery;
  // The caller lookups run whether or not the host is there.
  auto& lookup = form.FCallerLookup;
  if (!lookup.valid || lookup.state != form.FState || lookup.number != form.FNumber) {
    lookup.name = FindName(form, NumberTail(form.FNumber));
    lookup.numberForm = FindPicture(form, form.FNumber);
    lookup.state = form.FState;
    lookup.number = form.FNumber;
    lookup.valid = true;
  }
  s.callerName = lookup.name;
  s.numberForm = lookup.numberForm;
  return s;
}

void PostHostUpdate(TZEPT_Form& form, THostUpdate update) {
  update.snapshot = TakeHostSnapshot(form);
  form.FHostThread->Post(std::move(update));
}

void UpdateHost(TZEPT_Form& form) { PostHostUpdate(form, Only(&THostUpdate::updateHost)); }

void ShowCaller(TZEPT_Form& form) { PostHostUpdate(form, Only(&THostUpdate::showCaller)); }

void OpenCallScreen(TZEPT_Form& form) { PostHostUpdate(form, Only(&THostUpdate::openCallScreen)); }

void CloseCallScreen(TZEPT_Form& form) {
  PostHostUpdate(form, Only(&THostUpdate::closeCallScreen));
}

void Button1Click(TZEPT_Form& form) {
  form.FNumber = kTestNumber;
  OpenCallScreen(form);
  ShowCaller(form);
}

void Button2Click(TZEPT_Form& form) { CloseCallScreen(form); }

}  // namespace zept
