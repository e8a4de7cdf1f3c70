#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "Fakes.h"
#include "TempDir.h"
#include "app/StatusDetails.h"
#include "app/Texts.h"
#include "app/Unit1.h"
#include "monitor/ReadThread.h"
#include "monitor_main_loop.h"

namespace zept {
namespace {

// A main thread that the test itself plays: the worker's calls queue up and
// run only when the test takes them.
class QueuedMainThread : public MainThread {
 public:
  bool Synchronize(const std::function<void()>& fn) override {
    std::unique_lock<std::mutex> lock(m_);
    if (closed_) return false;
    Request r{&fn};
    queue_.push_back(&r);
    cv_.notify_all();
    cv_.wait(lock, [&] { return r.done; });
    return r.ran;
  }
  // Runs the next call; false when none came within `timeout`.
  bool RunOne(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return false;
    Request* r = queue_.front();
    queue_.pop_front();
    (*r->fn)();
    r->ran = r->done = true;
    cv_.notify_all();
    return true;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
    for (Request* r : queue_) r->done = true;
    queue_.clear();
    cv_.notify_all();
  }

 private:
  struct Request {
    const std::function<void()>* fn;
    bool done = false;
    bool ran = false;
  };
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Request*> queue_;
  bool closed_ = false;
};

using std::chrono::milliseconds;

// The virtual clock for a window and a worker that share it: a suspend notice
// reads the window's time while the worker sleeps.
class LockedClock : public Clock {
 public:
  explicit LockedClock(Clock& base) : base_(base) {}
  std::uint32_t Tick() override {
    std::lock_guard<std::mutex> lock(m_);
    return base_.Tick();
  }
  void Sleep(std::uint32_t ms) override {
    std::lock_guard<std::mutex> lock(m_);
    base_.Sleep(ms);
  }
  std::string NowText() override {
    std::lock_guard<std::mutex> lock(m_);
    return base_.NowText();
  }

 private:
  std::mutex m_;
  Clock& base_;
};

TEST(PowerNotices, SuspendHoldsTheWorkerAndResumeLetsItGoOn) {
  fakes::FakePlatform fp;
  fp.exePath = "/opt/car/ZEPT.exe";
  fp.profile.files["/opt/car/ZEPT.ini"]["Main"] = {{"COM", "COM7"}, {"debuglog", "1"}};
  fp.serial.portName = "COM1";  // COM7 does not exist: a report every turn
  QueuedMainThread main;
  LockedClock clock(fp.clock);  // a missing port: the device itself never moves it
  Platform p = fp.Get();
  p.mainThread = &main;
  p.clock = &clock;
  TZEPT_Form form(p);
  auto reply = [] {};

  ASSERT_NE(form.FThread, nullptr);
  EXPECT_EQ(form.FThread->FPortName, "COM7");
  EXPECT_TRUE(form.FThread->FDebugLog);
  EXPECT_FALSE(form.FThread->FDemo);
  using Phase = bool (*)(TReadThread&);
  const Phase* phase = form.FThread->contactsPhase().target<Phase>();
  ASSERT_NE(phase, nullptr);
  EXPECT_EQ(*phase, &ReadContacts);
  EXPECT_NE(form.FThread->window(), nullptr);

  ASSERT_TRUE(main.RunOne(milliseconds(5000))) << "the worker runs after StartThread";
  EXPECT_EQ(form.FState, 255);
  EXPECT_EQ(form.FResult, -99);
  EXPECT_TRUE(form.FChanged);

  // Each suspend notice holds the worker; its resume (or the cancel of the
  // suspend) lets it go on. Windows before Vista: 0, then 2 or 7; Vista and
  // later: 4, then 18 and/or 7.
  const struct {
    std::uintptr_t hold, release;
  } pairs[] = {{0, 7}, {0, 2}, {4, 18}, {4, 7}};
  for (const auto& c : pairs) {
    SCOPED_TRACE(std::to_string(c.hold) + " then " + std::to_string(c.release));
    EXPECT_EQ(form.WMPowerBroadcast(c.hold, reply), 1);
    main.RunOne(milliseconds(200));  // the turn in progress may still report once
    EXPECT_FALSE(main.RunOne(milliseconds(300))) << "a report arrived while suspended";
    EXPECT_EQ(form.WMPowerBroadcast(c.release, reply), 1);
    EXPECT_TRUE(main.RunOne(milliseconds(5000))) << "no report after the release";
  }
  for (std::uintptr_t event : {7u, 2u, 18u, 1u, 10u}) {
    EXPECT_EQ(form.WMPowerBroadcast(event, reply), 1);  // while running: changes nothing
    EXPECT_TRUE(main.RunOne(milliseconds(5000))) << event;
  }

  // Shutdown as the shell does it; the test frees the thread the window keeps.
  main.Close();
  form.Shutdown();
  EXPECT_TRUE(form.FThread->Terminated());
  delete form.FThread;
}

// A suspend notice that no suspend follows (any program can send one): the
// link is shown as not served while held, and is served again 30 s later.
// The window's clock is its own, so the test moves it while the worker runs.
TEST(PowerNotices, SuspendWithoutResumeHoldsTheLinkForThirtySecondsAtMost) {
  fakes::TempDir tmp("power");
  const std::string dir = tmp.str();
  fakes::FakePlatform fp;
  fp.exePath = dir + "/ZEPT.exe";
  fakes::ScriptedPeer peer;
  peer.onCommand = [](const std::string& cmd, fakes::ScriptedPeer& p) {
    p.Send(cmd.rfind("AT+CPAS", 0) == 0 ? "\r\n+CPAS: 0\r\n\r\nOK\r\n" : "\r\nOK\r\n", 5);
  };
  fp.serial.SetPeer(&peer);
  testing::QueuedMainThread main;
  fakes::VirtualClock windowClock;
  Platform wp = fp.Get();
  wp.mainThread = &main;
  wp.clock = &windowClock;
  TZEPT_Form form(wp, false);
  Platform tp = fp.Get();
  tp.mainThread = &main;
  auto* t = new TReadThread(tp, true, [](TReadThread& th) {
    th.FState = 0;
    return true;
  });
  ConnectThread(*t, form);
  t->FPortName = "COM1";
  t->FDebugLog = true;
  form.FThread = t;
  auto reply = [] {};
  const std::string ready = "Execute:SETLABEL;CUSTOMFONESTATUS;\xD1\xE5\xF2\xFC";
  const std::string noLink = "Execute:SETLABEL;CUSTOMFONESTATUS;\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8";
  auto statuses = [&] {
    std::vector<std::string> out;
    for (const std::string& text : fp.host.Texts())
      if (text.rfind("Execute:SETLABEL;CUSTOMFONESTATUS;", 0) == 0) out.push_back(text);
    fp.host.calls.clear();
    return out;
  };

  // The notice comes in the middle of a turn, between the report that the
  // phone answered and the one after its contacts: that one, and any later,
  // shows no link.
  bool sent = false;
  main.afterEach = [&] {
    if (!sent && form.FState == kStateReadingContacts) sent = form.WMPowerBroadcast(4, reply) == 1;
    form.TimerTimer();
  };
  t->Resume();
  ASSERT_TRUE(main.PumpUntil([&] { return sent; }, milliseconds(5000)));
  EXPECT_EQ(main.PumpFor(milliseconds(300)), 1) << "the contacts report";
  EXPECT_EQ(main.PumpFor(milliseconds(300)), 0) << "the worker is not held";
  EXPECT_EQ(t->FState, 0);
  EXPECT_EQ(form.FState, 255);
  for (const std::string& s : statuses()) EXPECT_NE(s, ready);
  const TextTable texts = [](int id) -> std::u16string {
    if (id == IDS_PORT_CONDITION) return u"%1: %2";
    return id == IDS_SUSPEND_HELD ? u"not served" : u"";
  };
  EXPECT_NE(DescribeStatus(form, texts).port.find(u"not served"), std::u16string::npos);

  windowClock.now += 15000;
  EXPECT_EQ(form.WMPowerBroadcast(4, reply), 1);  // a repeated notice: no longer hold
  windowClock.now += 14999;
  form.TimerTimer();
  EXPECT_EQ(main.PumpFor(milliseconds(300)), 0) << "released before 30 s";
  EXPECT_EQ(statuses(), std::vector<std::string>{noLink});

  windowClock.now += 1;
  form.TimerTimer();  // 30 s: served again
  main.afterEach = [&] { form.TimerTimer(); };
  ASSERT_TRUE(main.PumpUntil([&] { return form.FState == 0 && main.ran > 0; }, milliseconds(5000)));
  form.TimerTimer();
  EXPECT_EQ(statuses().back(), ready);

  // Spent: more notices hold nothing until a resume notice.
  main.afterEach = nullptr;
  EXPECT_EQ(form.WMPowerBroadcast(4, reply), 1);
  EXPECT_GT(main.PumpFor(milliseconds(300)), 0) << "held again without a resume";
  EXPECT_EQ(form.WMPowerBroadcast(7, reply), 1);
  EXPECT_EQ(form.WMPowerBroadcast(4, reply), 1);
  main.PumpFor(milliseconds(300));  // the turn in progress
  EXPECT_EQ(main.PumpFor(milliseconds(300)), 0) << "a notice after a resume holds again";

  main.Close();
  form.Shutdown();
  delete t;

  std::ifstream f(dir + "/hardware.log", std::ios::binary);
  std::ostringstream log;
  log << f.rdbuf();
  const std::string record = "ZEPT-info no resume 30 s after a suspend notice: the phone is served again";
  const std::size_t at = log.str().find(record);
  EXPECT_NE(at, std::string::npos) << log.str();
  EXPECT_EQ(log.str().find(record, at + 1), std::string::npos) << "written more than once";
  std::remove((dir + "/hardware.log").c_str());
  std::remove(dir.c_str());
}

}  // namespace
}  // namespace zept
