// When the contacts are read again on a connection: the phonebook after a
// phase that gave way (busy phones with a back-off), the call lists after
// every call, and the phonebook again when its count changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "contacts/Download.h"
#include "phone/LinkResult.h"

namespace zept {

class TReadThread;

// The plan of one connection; a new connection starts a new one.
struct TReadAgain {
  TContactsMemory memory;
  // Call lists to read once the phone has been quiet for kContactsRetryMs.
  std::vector<std::string> listsDue;
  // A call was up: when the phone is ready again, the lists are due.
  bool callUp = false;
  // Phases in a row that found ME busy, and the earliest tick of the next.
  int busyPhases = 0;
  std::uint32_t busySince = 0;
  // The count check comes after kCountCheckMs of quiet since this tick.
  std::uint32_t checkQuietSince = 0;
};

// Quiet before ME's counts are asked again.
constexpr std::uint32_t kCountCheckMs = 120000;

// The wait after the n-th phase in a row that found ME busy (n from 1):
// 5 s, 10 s, 30 s, 60 s, then 5 minutes.
std::uint32_t BusyBackOffMs(int phases);

// After a good poll cycle (TReadThread::Turn): notes a call and its end,
// reads the call lists due, asks ME's counts every kCountCheckMs of quiet,
// and sets state 5 when the phase is due again. kLinkReadFailed when the
// phone stopped answering.
LinkResult ReadAgainInQuiet(TReadThread& thread);

// The contacts phase's run on the thread (monitor/ReadContacts.cpp): the
// ring reports read meanwhile are taken as the poll cycle's.
TContactsReport RunPhaseOnThread(TReadThread& thread, const TContactsRequest& request);

}  // namespace zept
