#include <string>
#include <vector>

#include "contacts/Download.h"
#include "monitor/PollPhone.h"
#include "monitor/ReadThread.h"

namespace zept {
namespace {

// The phase's hold on the thread: its phonebook hand-over, and what makes
// it give way.
class TPhaseLink : public TContactsLink {
 public:
  TPhaseLink(TReadThread& thread, const std::vector<std::string>& rings)
      : t_(thread), rings_(rings) {}

  bool SyncPhonebook(bool loadFromFile) override {
    t_.FLoadFromFile = loadFromFile;
    t_.FNotSaved.clear();
    TReadThread* t = &t_;
    if (!t_.Synchronize([t] { zept::SyncPhonebook(*t); })) return false;
    if (!t_.FNotSaved.empty()) WriteLogInfo(t_.FPort, "Not saved: " + t_.FNotSaved);
    return true;
  }

  // A ring read by any exchange of the phase, a command the thread holds,
  // or one the window has taken since.
  bool GiveWay() override {
    WakeSignal* wake = t_.platform().wake;
    return !rings_.empty() || t_.FCommand != kCommandNone || (wake && wake->IsSet());
  }

 private:
  TReadThread& t_;
  const std::vector<std::string>& rings_;
};

}  // namespace

bool ReadContacts(TReadThread& thread) {
  const Platform& p = thread.platform();
  thread.FLoadFromFile = false;
  thread.FContactsDue = false;
  std::vector<std::string> rings;
  thread.FPort.FRingLines = &rings;
  TPhaseLink link(thread, rings);
  const TContactsOutcome outcome =
      RunContactsPhase(thread.FPort, *p.ansi, *p.files, thread.FPhonebook, link);
  thread.FPort.FRingLines = nullptr;
  if (outcome == TContactsOutcome::LinkLost) return false;
  thread.FState = kStateReady;
  if (outcome == TContactsOutcome::ReadAgainLater) {
    thread.FContactsDue = true;
    thread.FQuietSince = p.clock->Tick();
  }
  // The phase's rings count as the poll cycle's reports: the very next
  // hand-over shows the call.
  for (const std::string& line : rings) TakeReport(thread, line);
  return true;
}

}  // namespace zept
