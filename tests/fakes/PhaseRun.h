// The contacts phase alone, as ReadContacts runs it on a thread: `sync`
// stands for the window's phonebook hand-over, `giveWay` for a ring or a
// command that waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "contacts/Download.h"
#include "phone/PhoneState.h"

namespace zept::fakes {

class FnContactsLink : public TContactsLink {
 public:
  std::function<bool(bool loadFromFile)> sync = [](bool) { return true; };
  std::function<bool()> giveWay = [] { return false; };
  bool SyncPhonebook(bool loadFromFile) override { return sync(loadFromFile); }
  bool GiveWay() override { return giveWay(); }
};

// The phase's outcome in the thread's terms: true with `state` 0 unless the
// link was lost; `loadFromFile` as the last hand-over asked; `readAgain`,
// when given, whether the phase asked to run again later; `phonebookFile`,
// where the phonebook read whole is saved.
inline bool RunPhase(TComPort& port, AnsiCodec& ansi, FileSystem& files, TPhonebook& book,
                     bool& loadFromFile, std::uint8_t& state, const std::function<bool()>& sync,
                     bool* readAgain = nullptr, const std::string& phonebookFile = {}) {
  loadFromFile = false;
  FnContactsLink link;
  link.sync = [&](bool load) {
    loadFromFile = load;
    return sync();
  };
  const TContactsOutcome outcome = RunContactsPhase(port, ansi, files, book, link, phonebookFile);
  if (readAgain) *readAgain = outcome == TContactsOutcome::ReadAgainLater;
  if (outcome == TContactsOutcome::LinkLost) return false;
  state = kStateReady;
  return true;
}

}  // namespace zept::fakes
