// The monitor's wake-up: on a real pseudo-terminal with the POSIX seam, and
// on the virtual clock through a poll cycle, where a command the window
// takes goes out at once, yet never inside a line or another exchange.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Fakes.h"
#include "app/Unit1.h"
#include "link/Hardware.h"
#include "monitor/PollPhone.h"
#include "monitor/ReadThread.h"
#include "window_thread.h"
#include "platform/posix/PosixSerialDevice.h"

namespace zept {
namespace {

using Clock = std::chrono::steady_clock;

long Ms(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class PtyWake : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    platform = fp.Get();
    platform.serial = &dev;
    platform.wake = &wake;
    port = std::make_unique<TComPort>(platform);
    ASSERT_TRUE(port->Open(false, false, ptsname(master)));
  }
  void TearDown() override {
    port->Close();
    close(master);
  }
  void Far(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int master = -1;
  fakes::FakePlatform fp;
  posix::PosixSerialDevice dev;
  posix::PosixWakeSignal wake;
  Platform platform;
  std::unique_ptr<TComPort> port;
};

TEST_F(PtyWake, AWakeEndsTheQuietReadAtOnceAndOnlyBeforeALine) {
  std::string line = "stale";
  auto t0 = Clock::now();
  EXPECT_EQ(ReadLineOrWake(*port, line, wake), kReadSilence);  // the port's 600 ms
  EXPECT_GE(Ms(t0), 450);
  EXPECT_EQ(line, "");

  std::thread waker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wake.Set();
  });
  t0 = Clock::now();
  EXPECT_EQ(ReadLineOrWake(*port, line, wake), kReadWoken);
  waker.join();
  EXPECT_LT(Ms(t0), 400);
  // Set stays set until taken; set twice is taken once.
  wake.Set();
  EXPECT_EQ(ReadLineOrWake(*port, line, wake), kReadWoken);
  EXPECT_TRUE(wake.Take());
  EXPECT_FALSE(wake.Take());
  EXPECT_FALSE(wake.IsSet());

  // A whole line on the line wins over a wake; a line begun is read to its
  // end though the wake comes in its middle.
  Far("OK\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  wake.Set();
  EXPECT_EQ(ReadLineOrWake(*port, line, wake), kReadLine);
  EXPECT_EQ(line, "OK\r\n");
  EXPECT_TRUE(wake.Take());
  Far("+CPA");
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wake.Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Far("S: 0\r\n");
  });
  EXPECT_EQ(ReadLineOrWake(*port, line, wake), kReadLine);
  rest.join();
  EXPECT_EQ(line, "+CPAS: 0\r\n");

  // The pause ends on a wake, and runs its time without one.
  t0 = Clock::now();
  EXPECT_TRUE(wake.Pause(2000));
  EXPECT_LT(Ms(t0), 100);
  wake.Take();
  t0 = Clock::now();
  EXPECT_FALSE(wake.Pause(150));
  EXPECT_GE(Ms(t0), 140);
}

// A poll cycle on the virtual clock with a window: what goes on the wire,
// and when, after a host command.
class WokenPoll : public testing::WindowThreadTest {
 protected:
  void SetUp() override {
    fp.serial.SetPeer(&peer);
    peer.onCommand = [](const std::string& cmd, fakes::ScriptedPeer& p) {
      p.Send(cmd.rfind("AT+CPAS", 0) == 0 ? "\r\n+CPAS: 0\r\n\r\nOK\r\n" : "\r\nOK\r\n", 20);
    };
    Build(fp.Get());
    t->FPortName = "COM1";
    ASSERT_TRUE(t->FPort.Open(false, false, "COM1"));
    t->FState = kStateReady;
    t->FDialCmd = "ATD";
    t->FHangupCmd = "ATH";
  }
  // The time each command went out, in virtual ms.
  std::uint64_t SentAt(const std::string& command) const {
    for (std::size_t i = 0; i < peer.commands.size(); ++i)
      if (peer.commands[i] == command) return sentAt[i];
    return 0;
  }

  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  std::vector<std::uint64_t> sentAt;
};

TEST_F(WokenPoll, ACommandInTheQuietReadGoesOutAtOnce) {
  const std::uint64_t t0 = fp.clock.now;
  fp.wake.At(t0 + 200, [this] { Host("DIAL89990000000"); });
  auto note = peer.onCommand;
  peer.onCommand = [&](const std::string& cmd, fakes::ScriptedPeer& p) {
    sentAt.push_back(fp.clock.now);
    note(cmd, p);
  };
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  ASSERT_EQ(peer.commands, std::vector<std::string>{"ATD89990000000;"});
  EXPECT_EQ(SentAt("ATD89990000000;"), t0 + 200);  // not after the 600 ms read
  EXPECT_EQ(t->FState, kStateDialling);
  EXPECT_EQ(fp.serial.wokenReads, 1);
  EXPECT_FALSE(fp.wake.set);  // taken
  EXPECT_EQ(form->FCommand, kCommandNone);
}

TEST_F(WokenPoll, ALineOnItsWayIsTakenFirstAndTheCommandFollowsAtOnce) {
  // A ring report begins before the command comes, and ends after it.
  peer.Send("+CRING: VO", 100);
  peer.Send("ICE\r\n", 200);
  fp.wake.At(fp.clock.now + 150, [this] { Host("CANCEL"); });
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_TRUE(peer.commands.empty());  // the report's cycle sends nothing
  EXPECT_EQ(t->FState, kStateRinging);
  // The command goes out in the next cycle without its quiet wait.
  t->SyncState();
  const std::uint64_t before = fp.clock.now;
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  ASSERT_EQ(peer.commands, std::vector<std::string>{"ATH"});
  EXPECT_LT(fp.clock.now - before, 600u);
}

TEST_F(WokenPoll, AWakeDuringAStatusQueryWaitsForItsEnd) {
  // The wake comes while the query's answer is read: the answer is read
  // whole, then the next cycle sends the command first thing.
  peer.onCommand = [&](const std::string& cmd, fakes::ScriptedPeer& p) {
    if (cmd.rfind("AT+CPAS", 0) == 0) {
      fp.wake.At(fp.clock.now + 5, [this] { Host("CANCEL"); });
      p.Send("\r\n+CPAS: 0\r\n\r\nOK\r\n", 20);
    } else {
      p.Send("\r\nOK\r\n", 20);
    }
  };
  t->FPollCounter = 5;
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(peer.commands, std::vector<std::string>{"AT+CPAS;+CLCC"});
  t->SyncState();
  const std::uint64_t before = fp.clock.now;
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(peer.commands, (std::vector<std::string>{"AT+CPAS;+CLCC", "ATH"}));
  EXPECT_LT(fp.clock.now - before, 600u);
}

TEST_F(WokenPoll, NoWakeNoChange) {
  // Without a command the cycle is the quiet read, then the query.
  const std::uint64_t t0 = fp.clock.now;
  t->FPollCounter = 5;
  EXPECT_EQ(PollPhone(*t), kLinkDone);
  EXPECT_EQ(peer.commands, std::vector<std::string>{"AT+CPAS;+CLCC"});
  EXPECT_GE(fp.clock.now - t0, 600u);
  EXPECT_EQ(fp.serial.wokenReads, 0);
}

}  // namespace
}  // namespace zept

namespace zept {
namespace {

// The window's side: a hand-over that brings a new state or caller shows it
// right away; the tick after it does what a quiet tick does.
TEST(ImmediateShow, ANewStateReachesTheHostAtTheHandOverAndOnce) {
  fakes::FakePlatform fp;
  TZEPT_Form form(fp.Get(), false);
  TReadThread t(fp.Get(), true);
  ConnectThread(t, form);
  auto count = [&](const std::string& text) {
    const auto texts = fp.host.Texts();
    return std::count(texts.begin(), texts.end(), text);
  };
  t.FState = kStateReady;
  t.SyncState();
  form.ShowNow();
  EXPECT_EQ(form.lblStatus.Caption, "\xD1\xE5\xF2\xFC");  // Сеть
  EXPECT_FALSE(form.FChanged);

  t.FState = kStateRinging;
  t.FNumber = "+79990000777";
  t.SyncState();
  EXPECT_EQ(count("Execute:LOAD;fonecall.skin"), 0);
  form.ShowNow();
  EXPECT_EQ(count("Execute:LOAD;fonecall.skin"), 1);
  EXPECT_EQ(form.lblStatus.Caption, "\xC7\xE2\xEE\xED\xEE\xEA");  // Звонок
  const std::size_t calls = fp.host.calls.size();
  form.ShowNow();  // nothing new
  EXPECT_EQ(fp.host.calls.size(), calls);
  form.TimerTimer();  // the tick: an update, no second show
  const auto texts = fp.host.Texts();
  ASSERT_GT(texts.size(), calls);
  for (std::size_t i = calls; i < texts.size(); ++i)
    EXPECT_EQ(texts[i].find("LOAD;"), std::string::npos) << texts[i];

  // The same state again waits for the tick, as before.
  t.SyncState();
  EXPECT_FALSE(form.FShowDue);

  // A ring from the caller of the last call: the state is new, the number
  // not; the call screen waits for the hand-overs of the blank line and the
  // +CLIP behind the ring, then opens once.
  t.FState = kStateReady;
  t.SyncState();
  form.ShowNow();
  const auto loads = count("Execute:LOAD;fonecall.skin");
  t.FState = kStateRinging;
  t.SyncState();
  EXPECT_FALSE(form.FShowDue);
  t.SyncState();
  EXPECT_FALSE(form.FShowDue);
  t.SyncState();
  EXPECT_TRUE(form.FShowDue);
  form.ShowNow();
  EXPECT_EQ(count("Execute:LOAD;fonecall.skin"), loads + 1);
  // Its +CLIP, the same number again, shows at once.
  t.FState = kStateReady;
  t.SyncState();
  form.ShowNow();
  t.FState = kStateRinging;
  t.SyncState();
  EXPECT_FALSE(form.FShowDue);
  t.FCallerReported = true;
  t.SyncState();
  EXPECT_TRUE(form.FShowDue);
  EXPECT_FALSE(t.FCallerReported);
  // A failure shows at once too, and a repeated one does not.
  t.FState = kStateNoLink;
  t.FResult = kLinkReadFailed;
  t.SyncFailure();
  EXPECT_TRUE(form.FShowDue);
  form.ShowNow();
  EXPECT_EQ(form.lblStatus.Caption, "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8");  // Нет связи
  t.SyncFailure();
  EXPECT_FALSE(form.FShowDue);
}

TEST(ImmediateShow, AHostCommandWakesTheMonitor) {
  fakes::FakePlatform fp;
  TZEPT_Form form(fp.Get(), false);
  auto send = [&](const std::string& text) {
    form.WMCopyData(text.data(), static_cast<std::uint32_t>(text.size()), [] {});
  };
  send("HELLO");
  EXPECT_FALSE(fp.wake.set);
  for (const char* text : {"ANSWER", "cancel", "DIAL89990000000", "DIAL"}) {
    fp.wake.set = false;
    send(text);
    EXPECT_TRUE(fp.wake.set) << text;
  }
  fp.wake.set = false;
  form.UsePort("COM3");
  EXPECT_TRUE(fp.wake.set);
}

}  // namespace
}  // namespace zept
