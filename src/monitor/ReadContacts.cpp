#include "contacts/Contacts.h"
#include "monitor/ReadThread.h"

namespace zept {

bool ReadContacts(TReadThread& thread) {
  TReadThread* t = &thread;
  return RunContactsPhase(thread.FPort, thread.FPhonebook, thread.FLoadFromFile,
                          thread.FState,
                          [t] { return t->Synchronize([t] { SyncPhonebook(*t); }); });
}

}  // namespace zept
