// The contacts phase alone, as ReadContacts runs it (RunPhaseOnThread), on
// a monitor thread that is never started: the test talks on its port, and
// `sync` stands for the window's side of the phonebook hand-over.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "contacts/Download.h"
#include "monitor/Handover.h"
#include "monitor/ReadAgain.h"
#include "monitor/ReadThread.h"
#include "phone/PhoneState.h"

namespace zept::fakes {

// A contacts link of plain functions, for RunContactsPhase on its own.
class FnContactsLink : public TContactsLink {
 public:
  std::function<bool(bool loadFromFile)> sync = [](bool) { return true; };
  std::function<bool()> giveWay = [] { return false; };
  bool SyncPhonebook(bool loadFromFile) override { return sync(loadFromFile); }
  bool GiveWay() override { return giveWay(); }
};

class PhaseThread {
 public:
  explicit PhaseThread(const Platform& platform) : thread(OnMain(platform, main_), true) {
    thread.Connect(std::make_unique<Window>(*this));
  }

  // Runs the phase; true unless the link was lost. `book` ends as the
  // phonebook handed over, or else as far as it was read; `loadFromFile`
  // as the last hand-over asked; `state` as the thread's state after the
  // phase; `readAgain`, when given, whether the phase asked to run again
  // later; `phonebookFile`, where the phonebook read whole is saved.
  bool Run(TPhonebook& book, bool& loadFromFile, std::uint8_t& state,
           const std::function<bool()>& sync, bool* readAgain, const std::string& phonebookFile) {
    loadFromFile = false;
    bool taken = false;
    main_.run = [&](const std::function<void()>& fn) {
      loadFromFile = true;
      fn();
      return sync();
    };
    take_ = [&](TPhonebook read) {
      loadFromFile = false;
      taken = true;
      book = std::move(read);
    };
    thread.FState = state;
    TContactsRequest request;
    request.phonebookPath = phonebookFile;
    const TContactsReport report = RunPhaseOnThread(thread, request);
    if (!taken && &book != &thread.FPhonebook) book = std::move(thread.FPhonebook);
    main_.run = nullptr;
    take_ = nullptr;
    if (readAgain) *readAgain = report.outcome == TContactsOutcome::ReadAgainLater;
    if (report.outcome == TContactsOutcome::LinkLost) return false;
    state = thread.FState;
    return true;
  }

 private:
  class Main : public MainThread {
   public:
    bool Synchronize(const std::function<void()>& fn) override { return run ? run(fn) : false; }
    std::function<bool(const std::function<void()>&)> run;
  };
  // Takes the phonebook; the other hand-overs give no orders.
  class Window : public TMonitorWindow {
   public:
    explicit Window(PhaseThread& owner) : owner_(owner) {}
    TWindowOrders TakeState(const TMonitorReport&, bool) override { return {}; }
    TWindowOrders TakeFailure(const TMonitorReport&) override { return {}; }
    void TakePhonebook(TPhonebook book) override {
      if (owner_.take_) owner_.take_(std::move(book));
    }

   private:
    PhaseThread& owner_;
  };
  static Platform OnMain(Platform platform, MainThread& main) {
    platform.mainThread = &main;
    return platform;
  }

  Main main_;
  std::function<void(TPhonebook)> take_;

 public:
  // After main_: the thread's platform points to it.
  TReadThread thread;
};

inline bool RunPhase(PhaseThread& phase, TPhonebook& book, bool& loadFromFile, std::uint8_t& state,
                     const std::function<bool()>& sync, bool* readAgain = nullptr,
                     const std::string& phonebookFile = {}) {
  return phase.Run(book, loadFromFile, state, sync, readAgain, phonebookFile);
}

}  // namespace zept::fakes
