#include "contacts/Download.h"
#include "monitor/ReadThread.h"

namespace zept {

bool ReadContacts(TReadThread& thread) {
  TReadThread* t = &thread;
  const Platform& p = thread.platform();
  return RunContactsPhase(thread.FPort, *p.ansi, *p.files, thread.FPhonebook,
                          thread.FLoadFromFile, thread.FState,
                          [t] { return t->Synchronize([t] { SyncPhonebook(*t); }); });
}

}  // namespace zept
