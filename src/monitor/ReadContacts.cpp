#include <string>
#include <utility>
#include <vector>

#include "contacts/Download.h"
#include "monitor/PollPhone.h"
#include "monitor/ReadAgain.h"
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
  // one the window has taken since, or a power suspend. A wake is taken
  // here, with what the window holds: a wake that brought no command (one
  // left from a port move) does not stop the phase.
  bool GiveWay() override {
    if (!rings_.empty() || t_.FCommand != kCommandNone || t_.HoldRequested()) return true;
    WakeSignal* wake = t_.platform().wake;
    if (!wake || !wake->Take()) return false;
    if (!t_.SyncState()) return true;
    return t_.FCommand != kCommandNone || t_.FReopen;
  }

 private:
  TReadThread& t_;
  const std::vector<std::string>& rings_;
};

// Runs `exchange` with the ring reports it reads kept for the poll cycle.
template <typename Exchange>
auto WithRings(TReadThread& thread, Exchange exchange) {
  std::vector<std::string> rings;
  thread.FPort.FRingLines = &rings;
  auto result = exchange(rings);
  thread.FPort.FRingLines = nullptr;
  return std::make_pair(result, rings);
}

}  // namespace

TContactsReport RunPhaseOnThread(TReadThread& thread, const TContactsRequest& request) {
  const Platform& p = thread.platform();
  auto [report, rings] = WithRings(thread, [&](const std::vector<std::string>& lines) {
    TPhaseLink link(thread, lines);
    return RunContactsPhase(thread.FPort, *p.ansi, *p.files, thread.FPhonebook, link,
                            thread.FReadAgain.memory, request);
  });
  if (report.outcome == TContactsOutcome::LinkLost) return report;
  thread.FState = kStateReady;
  // The phase's rings count as the poll cycle's reports: the very next
  // hand-over shows the call.
  for (const std::string& line : rings) TakeReport(thread, line);
  return report;
}

TExchangeEnd CheckPhonebookCount(TReadThread& thread, std::int32_t& count) {
  TPhonebook counts;
  counts.Storage = "ME";
  auto [end, rings] = WithRings(thread, [&](const std::vector<std::string>&) {
    return QueryStorage(thread.FPort, counts);
  });
  count = counts.UsedCount;
  if (!LinkLost(end))
    for (const std::string& line : rings) TakeReport(thread, line);
  return end;
}

bool ReadContacts(TReadThread& thread) {
  TReadAgain& plan = thread.FReadAgain;
  TContactsRequest request;
  request.phonebookPath = thread.FPhonebookFile;
  const TContactsReport report = RunPhaseOnThread(thread, request);
  if (report.outcome == TContactsOutcome::LinkLost) return false;
  const std::uint32_t now = thread.platform().clock->Tick();
  thread.FQuietSince = now;
  plan.checkQuietSince = now;
  // The phonebook is read again only when it was not read whole; the lists
  // the phase did not get to are read on their own, with no "reading
  // contacts" shown. A phase that stopped before the lists leaves those due
  // after a call as they were.
  thread.FContactsDue =
      report.outcome == TContactsOutcome::ReadAgainLater && !report.phonebookRead;
  if (report.phonebookRead) plan.listsDue = report.listsLeft;
  if (report.phonebookBusy) {
    ++plan.busyPhases;
    plan.busySince = now;
  } else if (!thread.FContactsDue) {
    plan.busyPhases = 0;
  }
  return true;
}

}  // namespace zept
