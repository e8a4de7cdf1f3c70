#include "app/SuspendBound.h"

#include "app/Form.h"
#include "monitor/ReadThread.h"
#include "platform/Deadline.h"

namespace zept {

bool TSuspendBound::Suspended(std::uint32_t now) {
  if (FSpent) return false;
  if (!FHeld) {
    FHeld = true;
    FSince = now;
  }
  return true;
}

void TSuspendBound::Resumed() {
  FHeld = false;
  FSpent = false;
}

bool TSuspendBound::Expired(std::uint32_t now) {
  if (!FHeld || !TDeadline(FSince, kLimitMs).Expired(now)) return false;
  FHeld = false;
  FSpent = true;
  FExpiryNoted = false;
  return true;
}

bool TSuspendBound::TakeExpiry() {
  if (FExpiryNoted) return false;
  FExpiryNoted = true;
  return true;
}

namespace {

// A no-link state keeps its text ("no port" stays "no port").
void ShowNotServed(TZEPT_Form& form) {
  if (form.FState == kStateNoLink) return;
  form.FState = kStateNoLink;
  form.FResult = 0;  // no failure of the link: it is not served
  form.FChanged = true;
}

}  // namespace

void SuspendNotice(TZEPT_Form& form) {
  if (!form.FThread || !form.FSuspend.Suspended(form.platform().clock->Tick())) return;
  form.FThread->Suspend();
  ShowNotServed(form);
}

void ResumeNotice(TZEPT_Form& form) {
  form.FSuspend.Resumed();
  if (form.FThread) form.FThread->Resume();
}

void KeepSuspendBound(TZEPT_Form& form) {
  if (!form.FSuspend.Held()) return;
  if (form.FSuspend.Expired(form.platform().clock->Tick())) {
    if (form.FThread) form.FThread->Resume();
    return;
  }
  // A report of the turn that was running when the notice came.
  ShowNotServed(form);
}

std::string SuspendExpiryNote(TZEPT_Form& form) {
  if (!form.FSuspend.TakeExpiry()) return {};
  return "no resume " + std::to_string(TSuspendBound::kLimitMs / 1000) +
         " s after a suspend notice: the phone is served again";
}

}  // namespace zept
