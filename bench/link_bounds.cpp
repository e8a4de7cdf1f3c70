// How long the link waits, and how much a line holds, when the far end is no
// well-behaved phone: one that answers ATZ with 20 s of bytes and no LF, a
// GPS receiver that sends a line every second whatever it is asked, and a
// slow phone that begins every answer 2 s late. All on the phone model at
// 115200 baud on the virtual clock; prints virtual milliseconds.
#include <cstdio>
#include <sstream>
#include <string>

#include "Fakes.h"
#include "PhaseRun.h"
#include "PhoneModel.h"
#include "Scenario.h"
#include "contacts/Download.h"
#include "link/Hardware.h"

using namespace zept;

namespace {

struct Line {
  explicit Line(const char* scenario) {
    phone.SetBaud(115200);
    phonesim::EventSink sink;
    std::istringstream in(scenario);
    std::string error;
    if (!phonesim::LoadScenario(phone, in, sink, error)) std::fprintf(stderr, "%s\n", error.c_str());
    fp.serial.SetPeer(&phone);
  }
  fakes::FakePlatform fp;
  phonesim::PhoneModel phone;
};

}  // namespace

int main() {
  {
    Line l("override Z \"\"\nstream 20000\n");
    TComPort port(l.fp.Get());
    port.Open(false, false, "COM1");
    std::string reply;
    const std::uint64_t t0 = l.fp.clock.now;
    const TExchangeEnd end = Exchange(port, "ATZ", reply);
    std::printf("ATZ answered by 20 s of bytes without LF: Exchange %s after %llu ms; "
                "reply %zu bytes (capacity %zu), cap %zu\n",
                end == TExchangeEnd::Silence ? "Silence" : "other",
                static_cast<unsigned long long>(l.fp.clock.now - t0), reply.size(),
                reply.capacity(), kMaxLineLength);
  }
  {
    Line l("set silent on\nevery 1000 send \"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\\r\\n\"\n");
    TComPort port(l.fp.Get());
    port.Open(false, false, "COM1");
    const std::uint64_t t0 = l.fp.clock.now;
    const bool ok = InitPhone(port);
    std::printf("GPS receiver, a line every second: InitPhone %s after %llu ms (bound %u ms)\n",
                ok ? "true" : "false", static_cast<unsigned long long>(l.fp.clock.now - t0),
                kExchangeLimitMs);
  }
  {
    Line l("set reply-delay 2000\ncontact +79990000001 Ivan\ncontact 89990000002 Office\n");
    fakes::PhaseThread phase(l.fp.Get());
    TComPort& port = phase.thread.FPort;
    port.Open(false, false, "COM1");
    InitPhone(port);
    TPhonebook book;
    bool loadFromFile = false;
    std::uint8_t state = 5;
    const std::uint64_t t0 = l.fp.clock.now;
    const bool ok = fakes::RunPhase(phase, book, loadFromFile, state, [] { return true; });
    std::printf("phone that begins each answer 2000 ms late: contacts phase %s after %llu ms, "
                "%zu entries\n",
                ok ? "true" : "false", static_cast<unsigned long long>(l.fp.clock.now - t0),
                book.Items.Count());
  }
  return 0;
}
