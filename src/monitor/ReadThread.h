// The monitor thread: owns the phone link and runs the connect, contacts
// and poll cycle, handing results to the main window through the window's
// side of the hand-overs (TMonitorWindow).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contacts/Phonebook.h"
#include "link/Hardware.h"
#include "monitor/CallList.h"
#include "monitor/Handover.h"
#include "monitor/ReadAgain.h"
#include "monitor/SilenceWatch.h"
#include "monitor/StatusReplies.h"
#include "phone/HostCommand.h"
#include "phone/LinkResult.h"
#include "phone/PhoneState.h"
#include "platform/Platform.h"

namespace zept {

class TReadThread;

// The contacts phase of each connection: the download on the thread's port,
// the phonebook of a complete read handed to the window as a value
// (monitor/ReadContacts.cpp). A ring or a host command stops it at the next
// exchange: the window keeps the phonebook it has, and the read goes on
// later where it stopped (monitor/ReadAgain.h).
bool ReadContacts(TReadThread& thread);

class TReadThread {
 public:
  using ContactsPhase = std::function<bool(TReadThread&)>;

  // `contactsPhase` is what the loop runs while FState is
  // kStateReadingContacts (ReadContacts in the program, bound by
  // StartThread); without one that phase fails.
  TReadThread(const Platform& platform, bool createSuspended,
              ContactsPhase contactsPhase = nullptr);
  // Stops the worker and waits for it to end. On the main thread, only once
  // its MainThread refuses calls: a worker waiting in a report would
  // otherwise wait for this very thread.
  ~TReadThread();
  TReadThread(const TReadThread&) = delete;
  TReadThread& operator=(const TReadThread&) = delete;

  // TThread's controls, called from the main thread. The first Resume of a
  // thread created suspended starts it; after that Suspend holds the worker
  // at the top of its next turn and Resume lets it go on.
  void Resume();
  void Suspend();
  void Terminate();
  bool Terminated() const;
  // A Suspend not yet lifted: a long step (the contacts) gives way to it.
  bool HoldRequested() const;
  // Cuts short the pause before the next open (a port move, a resume): the
  // attempt follows at once. Any thread.
  void Wake();

  // The loop; Execute repeats Turn until it gives false (stop seen, or the
  // main thread no longer takes calls). Turn can be driven on its own.
  void Execute();
  bool Turn();

  // The window the hand-overs reach; set before the first Resume.
  void Connect(std::unique_ptr<TMonitorWindow> window);

  // The two hand-overs, on the worker: the report goes to the window's side
  // (when one is connected) through Synchronize, its orders come back and
  // are taken here. False when the main thread no longer takes calls.
  bool SyncState();
  bool SyncFailure();
  // What the window is told now.
  TMonitorReport Report() const;

  // Moves the link to another port: the port is closed at the next turn and
  // the loop goes on with `name` as after a failed step.
  void MoveToPort(const std::string& name);

  // Fields, in declaration order.
  bool FRingSeen = false;
  std::uint32_t FRingTick = 0;
  // A status reply of this ring listed the ringing call: one that lists no
  // call ends the ring at once.
  bool FRingListed = false;
  // The phone's phonebook as the contacts phase reads it; handed to the
  // window (moved) once read whole.
  TPhonebook FPhonebook;
  LinkResult FResult = 0;
  TComPort FPort;
  bool FReopen = false;
  bool FDemo = false;
  bool FDebugLog = false;
  std::string FPortName;
  // Where the contacts phase saves the phonebook ("phonebook.txt" in the
  // pictures folder); given with the port name.
  std::string FPhonebookFile;
  PhoneState FState = kStateReady;
  std::string FNumber;
  // The number of the order held (FCommand): the number to dial, or the
  // tones; kept only until the order is sent.
  std::string FOrderNumber;
  std::int32_t FActivity = 0;
  std::int32_t FBattery = 0;
  std::int32_t FSignal = 0;
  HostCommand FCommand = kCommandNone;
  TCall FCall;
  // Every call of the last status reply that ended on its final line.
  TCallList FCalls;
  std::string FAnswerCmd;
  std::string FHangupCmd;
  std::string FDialCmd;

  const Platform& platform() const { return FPlatform; }
  TMonitorWindow* window() const { return FWindow.get(); }
  const ContactsPhase& contactsPhase() const { return FContactsPhase; }

  // Runs `method` (or `fn`) on the main thread while this thread waits.
  // False when the main thread no longer takes calls: nothing ran, and the
  // loop ends at the top of its next turn.
  bool Synchronize(const std::function<void()>& fn);

  // How the last attempt to connect went; the window takes it with the
  // hand-overs.
  PortNote FPortNote = kPortNoteNone;
  std::uint32_t FPortError = 0;

  // A contacts phase gave way (a call, a command, a busy phonebook): it runs
  // again, where it stopped, once the phone has been ready with nothing to
  // send for kContactsRetryMs since FQuietSince (ReadAgainInQuiet).
  bool FContactsDue = false;
  std::uint32_t FQuietSince = 0;
  // What is read again on this connection, and when.
  TReadAgain FReadAgain;
  // A +CLIP report was taken since the last SyncState, which clears it: the
  // caller is known, even when it is the caller of the last call.
  bool FCallerReported = false;

  // Status queries since the last long one. It lives as long as the thread,
  // which is the whole run: a reconnect does not restart the count.
  std::int32_t FPollCounter = 0;

  // Status queries sent into the phone's silence.
  TSilenceWatch FSilence;

 private:
  bool Stop();       // ends the loop now: port closed, false for Turn
  void HoldWhileSuspended();
  // The pause after a failed open, cut short by Wake or a stop.
  void PauseBeforeNextOpen(std::uint32_t ms);
  void Run();        // the worker thread's body
  void Pause(std::uint32_t ms);  // a pause a wake ends early
  // The window's orders, on the worker after a hand-over.
  void TakeOrders(const TWindowOrders& orders, bool withOrder);

  Platform FPlatform;
  ContactsPhase FContactsPhase;
  std::unique_ptr<TMonitorWindow> FWindow;
  bool FOpened = false;  // result of the last TComPort::Open, kept across turns
  struct Control;        // thread primitive state (monitor/ReadThread.cpp)
  Control* FControl = nullptr;
};

// How long the phone stays ready, with nothing to send, before the contacts
// phase that gave way runs again.
constexpr std::uint32_t kContactsRetryMs = 5000;

}  // namespace zept
