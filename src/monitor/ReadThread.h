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
// the phonebook handed over through SyncPhonebook (monitor/ReadContacts.cpp).
// A ring or a host command stops it at the next exchange: the window's
// phonebook stands in and the read goes on later where it stopped
// (monitor/ReadAgain.h).
bool ReadContacts(TReadThread& thread);
// Runs the window's phonebook hand-over; main thread, inside Synchronize.
void SyncPhonebook(TReadThread& thread);

// The window's side of the monitor's three hand-overs. Each runs on the main
// thread inside Synchronize while the worker waits, and may read and write
// the thread's fields there, and only there.
class TMonitorWindow {
 public:
  virtual ~TMonitorWindow() = default;
  // After every good step: state, number, battery, signal and the port's
  // condition to the window; the window's pending command to the thread.
  virtual void SyncState(TReadThread& thread) = 0;
  // After every failed step: state 255, the LinkResult and the port's
  // condition (FPortNote, FPortError).
  virtual void SyncFailure(TReadThread& thread) = 0;
  // Inside the contacts phase: FPhonebook to the window, or with
  // FLoadFromFile the window's stored phonebook into FPhonebook. A file the
  // window could not write is named in FNotSaved.
  virtual void SyncPhonebook(TReadThread& thread) = 0;
};

// How the last attempt on the port went, for the status window.
enum PortNote : int {
  kPortNoteNone = 0,     // not tried yet
  kPortNoteOpenFailed,   // the system refused the open (FPortError says why)
  kPortNoteNoAnswer,     // the port opened; the phone did not answer
  kPortNoteAnswered,     // the phone answered the initialisation
};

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

  // Run on the main thread through the MainThread seam: each calls the
  // window's side, when one is connected.
  void SyncState();
  void SyncFailure();

  // Moves the link to another port: the port is closed at the next turn and
  // the loop goes on with `name` as after a failed step. Only inside a
  // hand-over (main thread, the worker waiting), like every field here.
  void MoveToPort(const std::string& name);

  // Fields, in declaration order.
  bool FRingSeen = false;
  std::uint32_t FRingTick = 0;
  TPhonebook FPhonebook;
  LinkResult FResult = 0;
  TComPort FPort;
  bool FReopen = false;
  bool FDemo = false;
  bool FDebugLog = false;
  std::string FPortName;
  bool FLoadFromFile = false;
  PhoneState FState = kStateReady;
  std::string FNumber;
  std::string FDialNumber;
  std::int32_t FActivity = 0;
  std::int32_t FBattery = 0;
  std::int32_t FSignal = 0;
  HostCommand FCommand = kCommandNone;
  TCall FCall;
  std::string FAnswerCmd;
  std::string FHangupCmd;
  std::string FDialCmd;

  const Platform& platform() const { return FPlatform; }
  TMonitorWindow* window() const { return FWindow.get(); }
  const ContactsPhase& contactsPhase() const { return FContactsPhase; }

  // Runs `method` (or `fn`) on the main thread while this thread waits.
  // False when the main thread no longer takes calls: nothing ran, and the
  // loop ends at the top of its next turn.
  bool Synchronize(void (TReadThread::*method)());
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
  // The pictures folder, where the contacts phase writes the phonebook read
  // whole as "phonebook.txt"; empty: the phase writes none.
  std::string FPicsPath;
  // Set by the window's SyncPhonebook: the phonebook file it could not write.
  std::string FNotSaved;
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
