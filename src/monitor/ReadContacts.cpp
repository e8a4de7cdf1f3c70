#include <string>
#include <utility>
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

  // A complete read goes to the window (moved, the thread keeps none of it).
  // Without one the window keeps the phonebook it has: the file it loaded at
  // start, or the last complete read.
  bool SyncPhonebook(bool loadFromFile) override {
    // Asked all the same: a window that is gone ends the phase.
    if (loadFromFile) return t_.Synchronize([] {});
    TMonitorWindow* window = t_.window();
    TPhonebook book = std::move(t_.FPhonebook);
    t_.FPhonebook = TPhonebook();
    return t_.Synchronize([&] {
      if (window) window->TakePhonebook(std::move(book));
    });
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
  thread.FContactsDue = false;
  thread.FPhonebook.File = thread.FPhonebookFile;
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
