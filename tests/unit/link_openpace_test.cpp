#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Fakes.h"
#include "link/OpenPace.h"
#include "monitor/ReadThread.h"

namespace zept {
namespace {

// One attempt: the cause of the open's failure and how long it took; None
// stands for a successful open.
struct Attempt {
  ErrorCause cause;
  std::uint32_t tookMs;
};
constexpr ErrorCause kOpened = ErrorCause::None;
constexpr ErrorCause kMissing = ErrorCause::NotFound;
constexpr ErrorCause kAway = ErrorCause::Unreachable;

TEST(OpenPace, PausesGrowForOpensThatBlockOrAreRefused) {
  struct Case {
    const char* what;
    std::vector<Attempt> attempts;
    std::vector<std::uint32_t> pauses;  // after each failed attempt
  };
  // Slow or refused opens climb the steps 1000, 2000, 5000, 10000 and stay at the last. A missing
  // port gets 100 ms if the answer took at most 1000 ms; at 1001 it climbs like the rest. In the
  // mixed case 100 comes between 1000 and 2000, so the quick answer neither advances nor resets
  // the step.
  const Case cases[] = {
      {"no such port, at once", {{kMissing, 0}, {kMissing, 30}, {kMissing, 1000}}, {100, 100, 100}},
      {"semaphore time-out after 5 s",
       {{kAway, 5000}, {kAway, 5000}, {kAway, 5000}, {kAway, 5000}, {kAway, 5000}, {kAway, 5000}},
       {1000, 2000, 5000, 10000, 10000, 10000}},
      {"refused at once: device not connected, busy, settings refused",
       {{kAway, 0}, {ErrorCause::Denied, 0}, {ErrorCause::Other, 0}},
       {1000, 2000, 5000}},
      {"no such port, but only after trying", {{kMissing, 1001}, {kMissing, 7000}}, {1000, 2000}},
      {"a quick missing port keeps the step", {{kAway, 7000}, {kMissing, 0}, {kAway, 7000}},
       {1000, 100, 2000}},
      {"an open resets the pace", {{kAway, 7000}, {kAway, 7000}, {kOpened, 0}, {kAway, 7000}},
       {1000, 2000, 1000}},
      {"a path that leads nowhere is paced", {{ErrorCause::NoPath, 0}, {ErrorCause::NoPath, 0}},
       {1000, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOpenPace pace;
    std::vector<std::uint32_t> got;
    for (const Attempt& a : c.attempts) {
      if (a.cause == kOpened) pace.Reset();
      else got.push_back(pace.Failed(a.cause, a.tookMs));
    }
    EXPECT_EQ(got, c.pauses);
  }
}

// The serial line of the fakes, noting when the port is opened and closed.
class TimedPort : public fakes::FakeSerialDevice {
 public:
  using FakeSerialDevice::FakeSerialDevice;
  PortHandle Open(const std::string& name, std::uint32_t* error) override {
    opened.push_back(clock->now);
    return FakeSerialDevice::Open(name, error);
  }
  bool Close(PortHandle h) override {
    closed.push_back(clock->now);
    return FakeSerialDevice::Close(h);
  }
  // The time the port stayed closed before each reopen.
  std::vector<std::uint64_t> Pauses() const {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < closed.size() && i + 1 < opened.size(); ++i)
      out.push_back(opened[i + 1] - closed[i]);
    return out;
  }
  fakes::VirtualClock* clock = nullptr;
  std::vector<std::uint64_t> opened, closed;
};

// The monitor's loop on a port that opens to a phone that answers nothing
// (a Bluetooth phone that does not trust the PC), on the virtual clock.
class SilentPort : public ::testing::Test {
 protected:
  void SetUp() override {
    port.clock = &fp.clock;
    port.SetPeer(&peer);
    Platform p = fp.Get();
    p.serial = &port;
    t = std::make_unique<TReadThread>(p, true, [](TReadThread& th) {
      th.FState = 0;
      return true;
    });
    t->FPortName = "COM1";
  }
  // Every command answered: an ATZ with `atz`, the rest with OK.
  void Answering(const std::string& atz) {
    peer.onCommand = [atz](const std::string& cmd, fakes::ScriptedPeer& p) {
      p.Send(cmd == "ATZ" ? atz : "\r\nOK\r\n", 10);
    };
  }
  int Atz() const {
    return static_cast<int>(std::count(peer.commands.begin(), peer.commands.end(), "ATZ"));
  }

  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  TimedPort port{fp.clock};
  std::unique_ptr<TReadThread> t;
};

TEST_F(SilentPort, AMinuteOfItCostsAtMostEightResets) {
  const std::uint64_t start = fp.clock.now;
  // A turn opens the port and sends ATZ at its start.
  while (fp.clock.now - start < 60000) ASSERT_TRUE(t->Turn());
  EXPECT_LE(Atz(), 8);
  EXPECT_EQ(Atz(), static_cast<int>(port.opened.size()));
  const std::vector<std::uint64_t> pauses = port.Pauses();
  ASSERT_GE(pauses.size(), 5u);
  EXPECT_EQ(std::vector<std::uint64_t>(pauses.begin(), pauses.begin() + 5),
            (std::vector<std::uint64_t>{1000, 2000, 5000, 10000, 10000}));
  EXPECT_FALSE(port.isOpen);  // closed while it waits
  EXPECT_EQ(t->FState, kStateNoLink);
}

TEST_F(SilentPort, AnyAnswerStartsThePaceOver) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t->Turn());  // paused 1, 2, 5 s
  // The phone says something, if only an error: it is there, and the next
  // open follows at once.
  Answering("\r\nERROR\r\n");
  ASSERT_TRUE(t->Turn());
  peer.onCommand = nullptr;
  ASSERT_TRUE(t->Turn());
  ASSERT_TRUE(t->Turn());
  EXPECT_EQ(port.Pauses(),
            (std::vector<std::uint64_t>{1000, 2000, 5000, TOpenPace::kAnsweredMs, 1000}));

  // A phone that takes the initialisation ends the pace too: when the link
  // later fails and the phone is silent again, the pauses start at 1 s.
  Answering("\r\nOK\r\n");
  ASSERT_TRUE(t->Turn());
  ASSERT_EQ(t->FState, kStateReady);
  peer.onCommand = nullptr;
  t->FPort.Close();
  port.opened.clear();
  port.closed.clear();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t->Turn());
  EXPECT_EQ(port.Pauses(), (std::vector<std::uint64_t>{1000, 2000}));
}

}  // namespace
}  // namespace zept
