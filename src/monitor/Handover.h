// What the monitor thread and the main window hand each other: the monitor's
// report, the window's orders back, and the phonebook of a complete read.
// Each crosses as a value inside Synchronize; neither side reaches into the
// other's fields.
#pragma once

#include <cstdint>
#include <string>

#include "contacts/Phonebook.h"
#include "monitor/CallList.h"
#include "phone/HostCommand.h"
#include "phone/LinkResult.h"
#include "phone/PhoneState.h"

namespace zept {

// How the last attempt on the port went, for the status window.
enum PortNote : int {
  kPortNoteNone = 0,     // not tried yet
  kPortNoteOpenFailed,   // the system refused the open (portError says why)
  kPortNoteNoAnswer,     // the port opened; the phone did not answer
  kPortNoteAnswered,     // the phone answered the initialisation
};

struct TMonitorReport {
  PhoneState state = kStateReady;
  std::string number;  // the other party of the call shown
  TCallList calls;     // as the last status reply listed them
  std::int32_t battery = 0;
  std::int32_t signal = 0;
  PortNote portNote = kPortNoteNone;
  std::uint32_t portError = 0;
  LinkResult failure = 0;  // a failure report's LinkResult
  // A +CLIP was taken since the last report: the caller is known, even when
  // it is the caller of the last call.
  bool callerReported = false;
};

struct TWindowOrders {
  // The host's order, when the monitor could take one: the command and its
  // number (the number to dial, or the tones).
  HostCommand command = kCommandNone;
  std::string number;
  // "Use this port".
  bool movePort = false;
  std::string portName;
  // The configured command texts.
  std::string answerCmd;
  std::string hangupCmd;
  std::string dialCmd;
  // A line for the diagnostic log, which is the monitor's.
  std::string logNote;
};

// The window's side. Each runs on the main thread inside Synchronize while
// the worker waits.
class TMonitorWindow {
 public:
  virtual ~TMonitorWindow() = default;
  // After every good step. `takeOrder`: the monitor holds no unsent order,
  // so the window's pending one comes back with the orders; otherwise it
  // stays in the window.
  virtual TWindowOrders TakeState(const TMonitorReport& report, bool takeOrder) = 0;
  // After every failed step: state 255, its LinkResult, the port's
  // condition. No host order is handed over.
  virtual TWindowOrders TakeFailure(const TMonitorReport& report) = 0;
  // A complete read of the phone's phonebook: it replaces the window's.
  virtual void TakePhonebook(TPhonebook book) = 0;
};

}  // namespace zept
