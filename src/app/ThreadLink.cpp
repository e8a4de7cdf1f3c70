#include <memory>

#include "app/Form.h"
#include "app/Phonebook.h"
#include "app/ThreadLink.h"
#include "monitor/ReadThread.h"

namespace zept {
namespace {

// "Use this port": the thread takes the window's port at its next hand-over.
void TakePortMove(TZEPT_Form& w, TReadThread& t) {
  if (!w.FMovePort) return;
  w.FMovePort = false;
  t.MoveToPort(w.FPortName);
}

void TakePortCondition(TZEPT_Form& w, const TReadThread& t) {
  w.FPortNote = t.FPortNote;
  w.FPortError = t.FPortError;
}

class TFormLink : public TMonitorWindow {
 public:
  explicit TFormLink(TZEPT_Form& form) : form_(form) {}
  void SyncState(TReadThread& t) override { zept::SyncState(form_, t); }
  void SyncFailure(TReadThread& t) override { zept::SyncFailure(form_, t); }
  void SyncPhonebook(TReadThread& t) override { zept::SyncPhonebook(form_, t); }

 private:
  TZEPT_Form& form_;
};

}  // namespace

void SyncState(TZEPT_Form& w, TReadThread& t) {
  TakePortMove(w, t);
  LogSuspendExpiry(w, t);
  TakePortCondition(w, t);
  // A new state or caller is shown at once, not at the next tick. A ring or
  // a dial whose caller is not known yet waits for the +CLIP behind the ring
  // (at most two more hand-overs: a blank line, then the report): the call
  // screen opens with the caller, as the tick that took them all did.
  const bool newNumber = w.FNumber != t.FNumber || t.FCallerReported;
  t.FCallerReported = false;
  const bool callerScreen = t.FState == kStateRinging || t.FState == kStateDialling;
  if (w.FState != t.FState && callerScreen && !newNumber) {
    w.FShowAfter = 2;
  } else if (newNumber || w.FState != t.FState ||
             (w.FShowAfter > 0 && --w.FShowAfter == 0)) {
    w.FShowDue = true;
    w.FShowAfter = 0;
  }
  w.FState = t.FState;
  w.FNumber = t.FNumber;
  w.FBattery = t.FBattery;
  w.FSignal = t.FSignal;
  // A command the thread has not sent yet keeps the window's waiting.
  if (t.FCommand == kCommandNone) {
    t.FCommand = w.FCommand;
    w.FCommand = kCommandNone;
    t.FDialNumber = w.FDialNumber;
  }
  w.FChanged = true;
  t.FAnswerCmd = w.FAnswerCmd;
  t.FHangupCmd = w.FHangupCmd;
  t.FDialCmd = w.FDialCmd;
}

void SyncFailure(TZEPT_Form& w, TReadThread& t) {
  // A port that never opens reports only failures: a move must reach it here.
  TakePortMove(w, t);
  LogSuspendExpiry(w, t);
  TakePortCondition(w, t);
  if (w.FState != t.FState || w.FResult != t.FResult) w.FShowDue = true;
  w.FShowAfter = 0;
  w.FState = t.FState;
  w.FResult = t.FResult;
  w.FChanged = true;
}

void SyncPhonebook(TZEPT_Form& form, TReadThread& thread) {
  form.FCallerLookup.valid = false;
  if (thread.FLoadFromFile) {
    LoadPhonebook(form);
    thread.FPhonebook = form.FPhonebook;
  } else {
    form.FPhonebook = thread.FPhonebook;
    if (!SavePhonebook(form)) thread.FNotSaved = form.FPicsPath + "phonebook.txt";
  }
}

void ConnectThread(TReadThread& thread, TZEPT_Form& form) {
  thread.FPicsPath = form.FPicsPath;
  thread.Connect(std::make_unique<TFormLink>(form));
}

}  // namespace zept
