#include <memory>
#include <utility>

#include "app/Form.h"
#include "app/Phonebook.h"
#include "app/ThreadLink.h"
#include "monitor/ReadThread.h"

namespace zept {
namespace {

// "Use this port" and the suspend note: what every report gives back.
TWindowOrders StandingOrders(TZEPT_Form& w) {
  TWindowOrders o;
  if (w.FMovePort) {
    w.FMovePort = false;
    o.movePort = true;
    o.portName = w.FPortName;
  }
  o.logNote = SuspendExpiryNote(w);
  return o;
}

void TakePortCondition(TZEPT_Form& w, const TMonitorReport& r) {
  w.FPortNote = r.portNote;
  w.FPortError = r.portError;
}

class TFormLink : public TMonitorWindow {
 public:
  explicit TFormLink(TZEPT_Form& form) : form_(form) {}
  TWindowOrders TakeState(const TMonitorReport& r, bool takeOrder) override {
    return zept::TakeState(form_, r, takeOrder);
  }
  TWindowOrders TakeFailure(const TMonitorReport& r) override {
    return zept::TakeFailure(form_, r);
  }
  void TakePhonebook(TPhonebook book) override { zept::TakePhonebook(form_, std::move(book)); }

 private:
  TZEPT_Form& form_;
};

}  // namespace

TWindowOrders TakeState(TZEPT_Form& w, const TMonitorReport& r, bool takeOrder) {
  TWindowOrders o = StandingOrders(w);
  TakePortCondition(w, r);
  // A new state or caller is shown at once, not at the next tick. A ring or
  // a dial whose caller is not known yet waits for the +CLIP behind the ring
  // (at most two more hand-overs: a blank line, then the report): the call
  // screen opens with the caller, as the tick that took them all did.
  const bool newNumber = w.FNumber != r.number || r.callerReported;
  const bool callerScreen = r.state == kStateRinging || r.state == kStateDialling;
  if (w.FState != r.state && callerScreen && !newNumber) {
    w.FShowAfter = 2;
  } else if (newNumber || w.FState != r.state ||
             (w.FShowAfter > 0 && --w.FShowAfter == 0)) {
    w.FShowDue = true;
    w.FShowAfter = 0;
  }
  w.FState = r.state;
  w.FNumber = r.number;
  w.FCalls = r.calls;
  w.FBattery = r.battery;
  w.FSignal = r.signal;
  // The order leaves the window with its number; the dial number stays for
  // the next plain "DIAL".
  if (takeOrder) {
    o.command = w.FCommand;
    if (w.FCommand == kCommandDial) o.number = w.FDialNumber;
    if (w.FCommand == kCommandTones) o.number = std::move(w.FTones);
    w.FTones.clear();
    w.FCommand = kCommandNone;
  }
  w.FChanged = true;
  o.answerCmd = w.FAnswerCmd;
  o.hangupCmd = w.FHangupCmd;
  o.dialCmd = w.FDialCmd;
  return o;
}

TWindowOrders TakeFailure(TZEPT_Form& w, const TMonitorReport& r) {
  // A port that never opens reports only failures: a move must reach it here.
  TWindowOrders o = StandingOrders(w);
  TakePortCondition(w, r);
  if (w.FState != r.state || w.FResult != r.failure) w.FShowDue = true;
  w.FShowAfter = 0;
  w.FState = r.state;
  w.FResult = r.failure;
  w.FChanged = true;
  return o;
}

void TakePhonebook(TZEPT_Form& form, TPhonebook book) {
  form.FCallerLookup.valid = false;
  form.FPhonebook = std::move(book);
}

void ConnectThread(TReadThread& thread, TZEPT_Form& form) {
  // Before the thread runs, like its port name.
  thread.FPhonebookFile = PhonebookPath(form);
  thread.Connect(std::make_unique<TFormLink>(form));
}

}  // namespace zept
