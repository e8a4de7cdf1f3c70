// The host bridge's operations on the window.
#pragma once

#include "app/Form.h"
#include "host/HostBridge.h"
#include "host/HostThread.h"

namespace zept {

// Each on one snapshot of the window, handed to the host thread.
HostSnapshot TakeHostSnapshot(TZEPT_Form& form);
void PostHostUpdate(TZEPT_Form& form, THostUpdate update);
void UpdateHost(TZEPT_Form& form);
void ShowCaller(TZEPT_Form& form);
void OpenCallScreen(TZEPT_Form& form);
void CloseCallScreen(TZEPT_Form& form);
void Button1Click(TZEPT_Form& form);
void Button2Click(TZEPT_Form& form);

}  // namespace zept
