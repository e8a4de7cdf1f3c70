#include "monitor/ReadThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "monitor/PollPhone.h"
#include "platform/Deadline.h"

namespace zept {

struct TReadThread::Control {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool held = false;  // a suspend is pending or in force
  std::atomic<bool> terminated{false};
  std::atomic<bool> woken{false};
  std::thread worker;
};

TReadThread::TReadThread(const Platform& platform, bool createSuspended,
                         ContactsPhase contactsPhase)
    : FPort(platform),
      FPlatform(platform),
      FContactsPhase(std::move(contactsPhase)),
      FControl(new Control) {
  if (!createSuspended) Resume();
}

TReadThread::~TReadThread() {
  Terminate();
  if (FControl->worker.joinable()) {
    if (FControl->worker.get_id() == std::this_thread::get_id())
      FControl->worker.detach();
    else
      FControl->worker.join();
  }
  delete FControl;
}

void TReadThread::Resume() {
  Wake();
  std::lock_guard<std::mutex> lock(FControl->m);
  FControl->held = false;
  if (!FControl->started) {
    FControl->started = true;
    FControl->worker = std::thread([this] { Run(); });
  }
  FControl->cv.notify_all();
}

void TReadThread::Suspend() {
  std::lock_guard<std::mutex> lock(FControl->m);
  FControl->held = true;
}

void TReadThread::Terminate() {
  FControl->terminated.store(true);
  // A held worker is let go so that it can see the stop and end.
  std::lock_guard<std::mutex> lock(FControl->m);
  FControl->cv.notify_all();
}

bool TReadThread::Terminated() const { return FControl->terminated.load(); }

bool TReadThread::HoldRequested() const {
  std::lock_guard<std::mutex> lock(FControl->m);
  return FControl->held;
}

void TReadThread::Wake() { FControl->woken.store(true); }

void TReadThread::PauseBeforeNextOpen(std::uint32_t ms) {
  Clock& clock = *FPlatform.clock;
  if (ms <= TOpenPace::kQuickMs) {
    clock.Sleep(ms);
    return;
  }
  // In short steps, each a chance to see a wake-up or a stop.
  while (ms > 0 && !Terminated() && !FControl->woken.exchange(false)) {
    const std::uint32_t step = ms < TOpenPace::kQuickMs ? ms : TOpenPace::kQuickMs;
    clock.Sleep(step);
    ms -= step;
  }
}

void TReadThread::HoldWhileSuspended() {
  std::unique_lock<std::mutex> lock(FControl->m);
  FControl->cv.wait(lock, [this] { return !FControl->held || FControl->terminated.load(); });
}

void TReadThread::Run() {
  if (FPlatform.threads) FPlatform.threads->SetCurrentThreadTimeCritical();
  Execute();
}

void TReadThread::Execute() {
  for (;;) {
    // Held only here, at the top of a turn, where it holds nothing.
    HoldWhileSuspended();
    if (!Turn()) break;
  }
}

bool TReadThread::Synchronize(const std::function<void()>& fn) {
  if (FPlatform.mainThread && FPlatform.mainThread->Synchronize(fn)) return true;
  // The window is gone or going: no callback may reach it any more.
  FControl->terminated.store(true);
  return false;
}

void TReadThread::Connect(std::unique_ptr<TMonitorWindow> window) { FWindow = std::move(window); }

void TReadThread::Pause(std::uint32_t ms) {
  if (FPlatform.wake)
    FPlatform.wake->Pause(ms);
  else
    FPlatform.clock->Sleep(ms);
}

bool TReadThread::Stop() {
  FPort.Close();
  return false;
}

bool TReadThread::Turn() {
  if (Terminated()) return Stop();
  Clock& clock = *FPlatform.clock;
  // A wake-up before this turn has been served by the hand-over before it.
  FControl->woken.store(false);

  if (!FPort.IsOpen()) {
    FOpened = FPort.Open(FDemo, FDebugLog, FPortName);
    if (!FOpened) {
      // A vanished port is named as a missing one, whichever call noticed.
      FPortError = FPort.PortMissing() ? kErrorFileNotFound : FPort.FLastError;
      FPortNote = kPortNoteOpenFailed;
    } else {
      if (!InitPhone(FPort)) {
        // Not a missing port: a reader of the log and the window can tell.
        if (FPortNote != kPortNoteNoAnswer)
          WriteLogInfo(FPort, FPortName + " is open, but the phone does not answer");
        FPortNote = kPortNoteNoAnswer;
        // A port without an answering phone is no link, and the window
        // says so like after any failed step.
        FState = kStateNoLink;
        FResult = kLinkOpenFailed;
        if (!SyncFailure()) return Stop();
        FReopen = true;
        // Closed while it waits: each open may page the phone.
        FPort.Close();
        PauseBeforeNextOpen(FPort.FOpenPace.Unanswered(FPort.FHeardTick));
      } else {
        FPort.FOpenPace.Reset();
        FPortNote = kPortNoteAnswered;
        FState = kStateReadingContacts;
        FContactsDue = false;
        FReadAgain = TReadAgain{};
        if (!SyncState()) return Stop();
      }
    }
  }
  if (FReopen) {
    FPort.Close();
    FReopen = false;
    return true;
  }
  if (!FOpened) {
    PauseBeforeNextOpen(FPort.FRetryPause);
    FState = kStateNoLink;
    FResult = FPort.PortMissing() ? kLinkNoPort : kLinkOpenFailed;
    return SyncFailure() || Stop();
  }

  LinkResult result;
  if (FState == kStateReadingContacts)
    result = (FContactsPhase && FContactsPhase(*this)) ? kLinkDone : kLinkReadFailed;
  else
    result = PollPhone(*this);
  // Between poll cycles: the lists after a call, the count check, a read due.
  if (result == kLinkDone && FState != kStateReadingContacts) result = ReadAgainInQuiet(*this);

  if (result != kLinkDone) {
    FResult = result;
    FState = kStateNoLink;
    if (!SyncFailure()) return Stop();
    FReopen = true;
    clock.Sleep(200);
    return true;
  }
  if (!SyncState()) return Stop();
  Pause(50);
  return true;
}

void TReadThread::MoveToPort(const std::string& name) {
  if (name == FPortName) return;
  FPortName = name;
  FPort.FOpenPace.Reset();
  // A closed port is opened under the new name anyway.
  if (FPort.IsOpen()) FReopen = true;
}

TMonitorReport TReadThread::Report() const {
  TMonitorReport r;
  r.state = FState;
  r.number = FNumber;
  r.calls = FCalls;
  r.battery = FBattery;
  r.signal = FSignal;
  r.portNote = FPortNote;
  r.portError = FPortError;
  r.failure = FResult;
  r.callerReported = FCallerReported;
  return r;
}

void TReadThread::TakeOrders(const TWindowOrders& orders, bool withOrder) {
  if (!orders.logNote.empty()) WriteLogInfo(FPort, orders.logNote);
  if (orders.movePort) MoveToPort(orders.portName);
  if (withOrder) {
    FCommand = orders.command;
    FOrderNumber = orders.number;
  }
}

bool TReadThread::SyncState() {
  const TMonitorReport report = Report();
  // An order not sent yet keeps the window's waiting there.
  const bool takeOrder = FCommand == kCommandNone;
  TWindowOrders orders;
  TMonitorWindow* window = FWindow.get();
  if (!Synchronize([&] {
        if (window) orders = window->TakeState(report, takeOrder);
      }))
    return false;
  if (!window) return true;
  FCallerReported = false;
  TakeOrders(orders, takeOrder);
  FAnswerCmd = orders.answerCmd;
  FHangupCmd = orders.hangupCmd;
  FDialCmd = orders.dialCmd;
  return true;
}

bool TReadThread::SyncFailure() {
  const TMonitorReport report = Report();
  TWindowOrders orders;
  TMonitorWindow* window = FWindow.get();
  if (!Synchronize([&] {
        if (window) orders = window->TakeFailure(report);
      }))
    return false;
  if (window) TakeOrders(orders, false);
  return true;
}

}  // namespace zept
