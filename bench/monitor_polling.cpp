// The monitor loop polling the phone model on the virtual clock:
//  - pace: status queries per virtual hour of a quiet phone, against the
//    floor the port's 600 ms read time-out sets per cycle;
//  - process CPU time per virtual hour of polling (the loop and the phone
//    model together; the virtual clock never waits);
//  - ring-to-window latency: virtual ms from the phone's incoming call to
//    the state report that carries state 6, for calls starting at spread
//    points of the poll cycle.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "PhoneModel.h"
#include "app/Unit1.h"
#include "monitor/ReadThread.h"

namespace {

using namespace zept;
namespace fs = std::filesystem;

// Runs reports inline and notes when the window first got state 6.
class TimedMainThread : public MainThread {
 public:
  bool Synchronize(const std::function<void()>& fn) override {
    fn();
    if (ringAt == 0 && form && form->FState == 6) ringAt = clock->now;
    return true;
  }
  fakes::VirtualClock* clock = nullptr;
  TZEPT_Form* form = nullptr;
  std::uint64_t ringAt = 0;
};

struct Rig {
  explicit Rig(const fs::path& dir) {
    fp.exePath = (dir / "ZEPT.exe").string();
    phone.SetBaud(115200);
    phone.AddEntry("ME", "81234567890", "Ivan");
    fp.serial.SetPeer(&phone);
    Platform p = fp.Get();
    p.mainThread = &main;
    form = std::make_unique<TZEPT_Form>(p, false);
    thread = std::make_unique<TReadThread>(p, true, &ReadContacts);
    ConnectThread(*thread, *form);
    thread->FPortName = form->FPortName;
    main.clock = &fp.clock;
    main.form = form.get();
    thread->FPollCounter = 0;
    for (int i = 0; i < 3; ++i) thread->Turn();  // connect, contacts, first polls
    if (form->FState != 0 || form->FBattery == 0) {
      std::fprintf(stderr, "the phone model did not connect\n");
      std::exit(1);
    }
  }
  fakes::FakePlatform fp;
  TimedMainThread main;
  phonesim::PhoneModel phone;
  std::unique_ptr<TZEPT_Form> form;
  std::unique_ptr<TReadThread> thread;
};

int CountOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("zept_bench_monitor_" + std::to_string(::getpid()));
  fs::create_directories(dir / "phonepics");

  {
    Rig rig(dir);
    const std::uint64_t hourMs = 3600ull * 1000;
    const std::uint64_t start = rig.fp.clock.now;
    const std::size_t before = rig.phone.Commands().size();
    const std::clock_t cpu0 = std::clock();
    int turns = 0;
    while (rig.fp.clock.now - start < hourMs) {
      rig.thread->Turn();
      ++turns;
    }
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    const std::vector<std::string> cmds(rig.phone.Commands().begin() + before,
                                        rig.phone.Commands().end());
    const int longQ = CountOf(cmds, "AT+CPAS;+CLCC;+CBC;+CSQ");
    const int shortQ = CountOf(cmds, "AT+CPAS;+CLCC");
    const double cycleMs = static_cast<double>(hourMs) / turns;
    std::printf("quiet phone, one virtual hour: %d turns, %d long + %d short queries\n", turns,
                longQ, shortQ);
    std::printf("  mean cycle %.0f ms, %.2f x the 600 ms read time-out; long share 1/%.1f\n",
                cycleMs, cycleMs / 600.0,
                static_cast<double>(longQ + shortQ) / std::max(longQ, 1));
    std::printf("  CPU of loop and phone model per virtual hour: %.1f ms (%.5f%% of the hour)\n",
                cpuMs, 100.0 * cpuMs / static_cast<double>(hourMs));
  }

  {
    std::vector<double> latency;
    for (int k = 0; k < 20; ++k) {
      Rig rig(dir);
      // Start the call at a different point of the poll cycle each time.
      const std::uint64_t callAt = rig.fp.clock.now + 37 * k;
      rig.phone.At(callAt, [&rig] {
        rig.phone.IncomingCall("81234567890", phonesim::RingType::kVoice);
      });
      while (rig.main.ringAt == 0) rig.thread->Turn();
      latency.push_back(static_cast<double>(rig.main.ringAt - callAt));
    }
    std::sort(latency.begin(), latency.end());
    std::printf("ring to window (state 6 reported), 20 calls: min %.0f, median %.0f, max %.0f ms\n",
                latency.front(), latency[latency.size() / 2], latency.back());
  }

  fs::remove_all(dir);
  return 0;
}
