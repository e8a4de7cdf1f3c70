// Whatever the phone sends, ReadLine loses and invents no byte and splits
// only after LF (or at the line cap), keeps a cap and a deadline of its own
// when given them, and Exchange keeps its contract: an
// ERROR line is told apart, the reply never holds a final line, and every
// wait ends.
//
// Input: what the phone sends; each 0xFF byte is a pause of 700 ms (longer
// than the read time-out), so lines also arrive in fragments.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Fakes.h"
#include "link/Hardware.h"

using namespace zept;

namespace {

struct Phone {
  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  TComPort port{Init()};
  Platform Init() {
    fp.serial.SetPeer(&peer);
    return fp.Get();
  }
  void Play(const std::uint8_t* data, std::size_t size) {
    std::string chunk;
    std::uint64_t delay = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] != 0xFF) {
        chunk += static_cast<char>(data[i]);
        continue;
      }
      peer.Send(chunk, delay);
      chunk.clear();
      delay = 700;
    }
    peer.Send(chunk, delay);
  }
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string sent;
  std::size_t lfs = 0, pauses = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF) {
      ++pauses;
    } else {
      sent += static_cast<char>(data[i]);
      lfs += data[i] == '\n';
    }
  }

  {
    Phone p;
    Check(p.port.Open(false, false, "COM1"));
    p.Play(data, size);
    std::string got, line;
    int silences = 0;
    while (silences < 2) {
      const int r = ReadLine(p.port, line);
      Check(r == kReadLine || r == kReadSilence);
      const std::size_t lf = line.find('\n');
      if (r == kReadLine) {
        Check(lf == line.size() - 1);
        silences = 0;
      } else {
        Check(lf == std::string::npos);
        silences += line.empty();
      }
      got += line;
    }
    Check(got == sent);
  }

  {
    // With a cap and a deadline of its own (the probe's reads): no piece
    // past the cap, no byte invented or moved, and no read past the
    // deadline by more than one read time-out.
    Phone p;
    Check(p.port.Open(false, false, "COM1"));
    p.Play(data, size);
    constexpr std::size_t kCap = 16;
    constexpr std::uint32_t kLimitMs = 2000;
    const TDeadline deadline(p.fp.clock, kLimitMs);
    const TLineBounds bounds{kCap, &deadline, nullptr};
    const std::uint64_t t0 = p.fp.clock.now;
    std::string line;
    std::size_t at = 0;
    for (std::size_t calls = 0; !deadline.Expired(p.fp.clock); ++calls) {
      Check(calls <= sent.size() + 2 * pauses + kLimitMs / 600 + 2);
      const int r = ReadLine(p.port, line, bounds);
      Check(r == kReadLine || r == kReadSilence);
      Check(line.size() <= kCap);
      const std::size_t lf = line.find('\n');
      Check(lf == std::string::npos || lf == line.size() - 1);
      if (r == kReadLine) Check(lf != std::string::npos || line.size() == kCap || line.empty());
      const std::size_t found = sent.find(line, at);
      Check(found != std::string::npos);
      at = found + line.size();
    }
    Check(p.fp.clock.now - t0 <= kLimitMs + 600 + 700);
  }

  {
    Phone p;
    Check(p.port.Open(false, false, "COM1"));
    p.Play(data, size);
    const std::uint64_t t0 = p.fp.clock.now;
    std::size_t calls = 0;
    for (;;) {
      // Every call but the last consumes at least one byte.
      Check(calls <= sent.size() + 1);
      const bool drained = p.peer.Idle();
      std::string reply = "entry";
      const TExchangeEnd end = Exchange(p.port, "AT", reply);
      const bool ok = end == TExchangeEnd::Ok || end == TExchangeEnd::NoCarrier;
      const bool errorLine = end == TExchangeEnd::ErrorLine;
      ++calls;
      if (reply != "entry") {
        Check(!reply.empty() && reply != "\r\n");
        Check(reply.size() <= kMaxLineLength);
        if (reply.compare(0, 6, "+CPBR:") != 0) {  // entries are never final
          Check(reply.compare(0, 2, "OK") != 0);
          Check(reply.find("ERROR") == std::string::npos);
          Check(reply.find("NO CARRIER") == std::string::npos);
        }
      }
      if (drained) {
        Check(!ok && !errorLine && reply == "entry");  // a silent phone
        break;
      }
    }
    // Waits end: 3700 ms after the last line at most, 100 ms per read.
    const std::uint64_t bound = pauses * 700 + (lfs + pauses + calls) * 800 + calls * 3700;
    Check(p.fp.clock.now - t0 <= bound);
  }
  return 0;
}
