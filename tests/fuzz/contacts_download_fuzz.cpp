// Whatever a phone answers in the contacts phase, the phase ends within its
// bounds and keeps its contract: true leaves the state ready, false leaves
// it reading contacts and happens only on a lost link; the phonebook holds
// no more items than entry lines came.
//
// Input: the phone's answers, one per command ZEPT sends, separated by 0xFF
// bytes; within an answer each 0xFE byte is a pause of 700 ms (longer than
// the read time-out). Commands past the last answer get none. A first byte
// 0xFD is a phone that refused UCS2 at its initialisation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Fakes.h"
#include "PhaseRun.h"
#include "contacts/Download.h"
#include "phone/PhoneState.h"

using namespace zept;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> answers(1);
  std::size_t entryLines = 0, pauses = 0, lfs = 0;
  const bool ucs2 = size == 0 || data[0] != 0xFD;
  for (std::size_t i = ucs2 ? 0 : 1; i < size; ++i) {
    if (data[i] == 0xFF) answers.emplace_back();
    else answers.back() += static_cast<char>(data[i]);
    pauses += data[i] == 0xFE;
    lfs += data[i] == '\n';
  }
  for (const std::string& a : answers)
    for (std::size_t at = a.find("+CPBR:"); at != std::string::npos; at = a.find("+CPBR:", at + 1))
      ++entryLines;

  fakes::FakePlatform fp;
  fp.exePath = "/nonexistent/zept-fuzz/ZEPT.exe";  // no file is written
  fakes::ScriptedPeer peer;
  fp.serial.SetPeer(&peer);
  std::size_t next = 0;
  peer.onCommand = [&](const std::string&, fakes::ScriptedPeer& p) {
    if (next >= answers.size()) return;
    std::uint64_t delay = 5;
    std::string part;
    for (char c : answers[next++]) {
      if (c != '\xFE') {
        part += c;
        continue;
      }
      p.Send(part, delay);
      part.clear();
      delay = 700;
    }
    p.Send(part, delay);
  };
  fakes::PhaseThread phase(fp.Get());
  TComPort& port = phase.thread.FPort;
  Check(port.Open(false, false, "COM1"));
  port.FUcs2 = ucs2;
  TPhonebook book;
  bool loadFromFile = false;
  std::uint8_t state = kStateReadingContacts;
  int syncs = 0;
  const std::uint64_t t0 = fp.clock.now;
  bool readAgain = false;
  const bool ok =
      fakes::RunPhase(phase, book, loadFromFile, state, [&] { return ++syncs, true; }, &readAgain);
  // A storage the phone would not give now never leaves the phase failed
  // on its own: the stored phonebook stood in or the lists went on.
  Check(!readAgain || syncs == 1);
  // A ring read during the phase shows once it ends.
  Check(ok ? state == kStateReady || state == kStateRinging : state == kStateReadingContacts);
  Check(syncs <= 1);
  Check(!ok || syncs == 1);
  Check(book.Items.Count() <= entryLines);
  // Only a silent probe goes on to a next command without a line: every
  // other command took a line or ended the phase. Each wait is bounded.
  const std::size_t commands = peer.commands.size();
  Check(commands <= lfs + 2);
  Check(fp.clock.now - t0 <= commands * (kExchangeLimitMs + 1000) + pauses * 700);
  return 0;
}
