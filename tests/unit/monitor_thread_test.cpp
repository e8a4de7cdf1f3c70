#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Fakes.h"
#include "app/Unit1.h"
#include "monitor/ReadThread.h"
#include "monitor_main_loop.h"
#include "window_thread.h"

namespace zept {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kPatience{10000};  // only a bound against hangs

// The real worker thread against a main loop on the test's thread. The
// phone (fake, on the worker's virtual clock) reports a known sequence of
// activities, so the order of the window's states can be checked.
class RealThread : public testing::WindowThreadTest {
 protected:
  void SetUp() override {
    fp.serial.SetPeer(&peer);
    peer.onCommand = [this](const std::string& cmd, fakes::ScriptedPeer& p) {
      if (cmd.rfind("AT+CPAS", 0) != 0) {
        p.Send("\r\nOK\r\n", 5);
        return;
      }
      static const int kActivity[] = {0, 3, 4, 0};
      p.Send("\r\n+CPAS: " + std::to_string(kActivity[queries++ % 4]) + "\r\n\r\nOK\r\n", 5);
    };
    Platform p = fp.Get();
    p.mainThread = &main;
    Build(p, [](TReadThread& th) {
      th.FState = 0;
      return true;
    });
    t->FPortName = "COM1";
    main.afterEach = [this] {
      if (form->FChanged) states.push_back(form->FState);
      form->FChanged = false;
    };
  }

  void Shutdown() {
    t->Terminate();
    main.Close();
    t.reset();  // joins the worker
  }

  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  testing::QueuedMainThread main;
  std::vector<int> states;  // main thread only
  int queries = 0;          // worker only until joined
};

TEST_F(RealThread, ReportsArriveInOrderAndSuspendHoldsTheWorker) {
  EXPECT_EQ(main.PumpFor(milliseconds(50)), 0);  // created suspended: nothing runs
  t->Resume();
  ASSERT_TRUE(main.PumpUntil([this] { return states.size() >= 41; }, kPatience));
  // 5 first, then contacts done (0), then the phone's activities in order.
  EXPECT_EQ(states[0], 5);
  EXPECT_EQ(states[1], 0);
  const int kState[] = {0, 3, 4, 0};
  for (std::size_t i = 2; i < states.size(); ++i) EXPECT_EQ(states[i], kState[(i - 2) % 4]) << i;

  // Held at the top of a turn: what was under way still arrives, then
  // nothing; repeated suspends are undone by one resume.
  t->Suspend();
  t->Suspend();
  EXPECT_LE(main.PumpFor(milliseconds(300)), 2);
  EXPECT_EQ(main.PumpFor(milliseconds(300)), 0);
  t->Resume();
  const std::size_t held = states.size();
  EXPECT_TRUE(main.PumpUntil([&] { return states.size() >= held + 10; }, kPatience));
  t->Resume();  // resuming a running thread changes nothing
  EXPECT_TRUE(main.PumpUntil([&] { return states.size() >= held + 20; }, kPatience));

  Shutdown();
  EXPECT_EQ(fp.threads.raised, 1);  // time-critical, once, on the worker
  EXPECT_FALSE(fp.serial.isOpen);   // the loop's end closed the port
}

TEST_F(RealThread, ShutdownNeverRunsACallbackAgainstTheWindow) {
  t->Resume();
  ASSERT_TRUE(main.PumpUntil([this] { return states.size() >= 3; }, kPatience));
  // The worker is now blocked in a report that the window will not take.
  main.Close();
  form->FChanged = false;
  form->FState = 42;
  t.reset();
  EXPECT_FALSE(form->FChanged);
  EXPECT_EQ(form->FState, 42);
  EXPECT_FALSE(fp.serial.isOpen);
}

TEST_F(RealThread, StopReleasesASuspendedWorker) {
  t->Resume();
  ASSERT_TRUE(main.PumpUntil([this] { return states.size() >= 3; }, kPatience));
  t->Suspend();
  main.PumpFor(milliseconds(100));
  const std::size_t held = states.size();
  t->Terminate();
  EXPECT_EQ(main.PumpFor(milliseconds(100)), 0);
  t.reset();  // returns: the held worker saw the stop and ended
  EXPECT_EQ(states.size(), held);
  EXPECT_FALSE(fp.serial.isOpen);
}

// The virtual clock, with one sleep that waits for the test once armed: the
// worker is then known to be inside a pause.
class LatchClock : public Clock {
 public:
  explicit LatchClock(fakes::VirtualClock& base) : base_(base) {}
  std::uint32_t Tick() override { return base_.Tick(); }
  std::string NowText() override { return base_.NowText(); }
  void Sleep(std::uint32_t ms) override {
    base_.Sleep(ms);
    std::unique_lock<std::mutex> lock(m);
    if (!armed) return;
    armed = false;
    inside = true;
    cv.notify_all();
    cv.wait(lock, [this] { return released; });
  }
  std::mutex m;
  std::condition_variable cv;
  bool armed = false, inside = false, released = false;

 private:
  fakes::VirtualClock& base_;
};

// A Bluetooth port whose phone is away, and the machine sleeps in the pause
// between two opens: once it wakes the next open comes at once.
TEST(OpenPause, ResumeFromSuspendCutsItShort) {
  fakes::FakePlatform fp;
  fp.serial.openError = 121;
  fp.serial.openBlockMs = 5000;
  testing::QueuedMainThread main;
  LatchClock clock(fp.clock);
  Platform p = fp.Get();
  p.mainThread = &main;
  p.clock = &clock;
  TZEPT_Form form(p, false);
  TReadThread t(p, true);
  ConnectThread(t, form);
  t.FPortName = "COM1";
  form.FThread = &t;
  std::vector<std::uint64_t> reportedAt;
  std::vector<std::size_t> opened;  // attempts by each report
  main.afterEach = [&] {
    reportedAt.push_back(fp.clock.now);
    opened.push_back(fp.serial.openedNames.size());
    // After the third failure: the next pause is 10 s.
    std::lock_guard<std::mutex> lock(clock.m);
    if (reportedAt.size() == 3) clock.armed = true;
  };
  t.Resume();
  ASSERT_TRUE(main.PumpUntil([&] { return reportedAt.size() == 3; }, kPatience));
  {
    std::unique_lock<std::mutex> lock(clock.m);
    ASSERT_TRUE(clock.cv.wait_for(lock, kPatience, [&] { return clock.inside; }));
  }
  const std::uint64_t asleep = fp.clock.now;  // 100 ms into the pause
  auto reply = [] {};
  form.WMPowerBroadcast(4, reply);
  form.WMPowerBroadcast(7, reply);
  {
    std::lock_guard<std::mutex> lock(clock.m);
    clock.released = true;
    clock.cv.notify_all();
  }
  ASSERT_TRUE(main.PumpUntil([&] { return reportedAt.size() == 4; }, kPatience));
  EXPECT_EQ(reportedAt[3], asleep) << "the pause ran on after the resume";
  EXPECT_EQ(opened[3], 4u);

  main.Close();
  t.Terminate();
  form.FThread = nullptr;
}

}  // namespace
}  // namespace zept
