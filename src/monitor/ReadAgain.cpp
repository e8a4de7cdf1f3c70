#include "monitor/ReadAgain.h"

#include <algorithm>

#include "monitor/ReadThread.h"
#include "platform/Deadline.h"

namespace zept {

// monitor/ReadContacts.cpp: ME's counts with the phase's own storage query.
TExchangeEnd CheckPhonebookCount(TReadThread& thread, std::int32_t& count);

std::uint32_t BusyBackOffMs(int phases) {
  static const std::uint32_t steps[] = {5000, 10000, 30000, 60000, 300000};
  const int last = static_cast<int>(sizeof steps / sizeof steps[0]) - 1;
  return steps[std::clamp(phases - 1, 0, last)];
}

namespace {

bool CallState(PhoneState s) {
  return s == kStateDialling || s == kStateConnected || s == kStateRinging ||
         s == kStateCallEnded;
}

void AddList(std::vector<std::string>& lists, const std::string& storage) {
  if (std::find(lists.begin(), lists.end(), storage) == lists.end()) lists.push_back(storage);
}

}  // namespace

LinkResult ReadAgainInQuiet(TReadThread& t) {
  TReadAgain& plan = t.FReadAgain;
  Clock& clock = *t.platform().clock;
  const std::uint32_t now = clock.Tick();
  if (t.FReopen) return kLinkDone;  // the port is going: nothing more on it
  if (CallState(t.FState)) plan.callUp = true;
  if (t.FState != kStateReady || t.FCommand != kCommandNone || t.FRingSeen) {
    t.FQuietSince = now;
    plan.checkQuietSince = now;
    return kLinkDone;
  }
  if (plan.callUp) {
    // The call is over: it went into one of the lists.
    plan.callUp = false;
    for (const char* s : {"MC", "RC", "LD"}) AddList(plan.listsDue, s);
  }
  if (!TDeadline(t.FQuietSince, kContactsRetryMs).Expired(now)) return kLinkDone;

  // A phone that keeps its phonebook busy is asked less and less often.
  if (t.FContactsDue && (plan.busyPhases == 0 ||
                         TDeadline(plan.busySince, BusyBackOffMs(plan.busyPhases)).Expired(now))) {
    // The report that follows shows the window "reading contacts" again.
    t.FState = kStateReadingContacts;
    return kLinkDone;
  }
  if (!plan.listsDue.empty()) {
    // The lists alone: the state stays ready, nothing is shown.
    TContactsRequest request;
    request.phonebook = false;
    request.lists = plan.listsDue;
    const TContactsReport report = RunPhaseOnThread(t, request);
    if (report.outcome == TContactsOutcome::LinkLost) return kLinkReadFailed;
    plan.listsDue = report.listsLeft;
    t.FQuietSince = clock.Tick();
    return kLinkDone;
  }
  // Every kCountCheckMs of quiet, and only after a complete read: a
  // phonebook changed on the phone is read again.
  if (!t.FContactsDue && plan.memory.phonebookCount >= 0 &&
      TDeadline(plan.checkQuietSince, kCountCheckMs).Expired(now)) {
    plan.checkQuietSince = now;
    std::int32_t count = -1;
    const TExchangeEnd end = CheckPhonebookCount(t, count);
    if (LinkLost(end)) return kLinkReadFailed;
    if (end == TExchangeEnd::Ok && count != plan.memory.phonebookCount &&
        t.FState == kStateReady && !t.FRingSeen) {
      t.FContactsDue = true;
      t.FState = kStateReadingContacts;
    }
  }
  return kLinkDone;
}

}  // namespace zept
