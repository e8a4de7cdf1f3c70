// The window's side of the monitor thread's hand-overs.
#pragma once

#include "app/Form.h"

namespace zept {

class TReadThread;

// On the main thread, inside Synchronize. ConnectThread installs them on a thread for this window;
// StartThread does so for the thread it starts.
void SyncState(TZEPT_Form& form, TReadThread& thread);
void SyncFailure(TZEPT_Form& form, TReadThread& thread);
void SyncPhonebook(TZEPT_Form& form, TReadThread& thread);
void ConnectThread(TReadThread& thread, TZEPT_Form& form);

}  // namespace zept
