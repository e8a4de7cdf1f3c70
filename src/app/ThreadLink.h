// The window's side of the monitor thread's hand-overs.
#pragma once

#include "app/Form.h"
#include "monitor/Handover.h"

namespace zept {

class TReadThread;

// On the main thread, inside Synchronize: the monitor's report taken into the
// window, the window's orders given back. ConnectThread installs them on a
// thread for this window, with the phonebook file the contacts phase saves;
// StartThread does so for the thread it starts.
TWindowOrders TakeState(TZEPT_Form& form, const TMonitorReport& report, bool takeOrder);
TWindowOrders TakeFailure(TZEPT_Form& form, const TMonitorReport& report);
// A complete read: the window's phonebook from now on.
void TakePhonebook(TZEPT_Form& form, TPhonebook book);
void ConnectThread(TReadThread& thread, TZEPT_Form& form);

}  // namespace zept
