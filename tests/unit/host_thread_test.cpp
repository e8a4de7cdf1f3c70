// The host thread against a host that can be made to hang: what reaches the
// host, and that nobody else waits for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Fakes.h"
#include "app/Unit1.h"
#include "host/HostThread.h"
#include "text/Cp1251.h"

namespace zept {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kPatience{10000};  // only a bound against a hang of the test

// A host whose calls block while it is held. Thread-safe: the host thread
// calls it, the test reads it.
class GatedHost : public HostConnector {
 public:
  bool FindWindowByCaption(const std::string& caption) override { return caption == "Carvelo"; }

  std::unique_ptr<HostObject> Create(const std::string&) override;

  std::shared_ptr<void> PrepareThread() override {
    std::lock_guard<std::mutex> lock(m_);
    preparedOn = std::this_thread::get_id();
    return std::shared_ptr<void>(nullptr, [this](void*) {
      std::lock_guard<std::mutex> lock(m_);
      releasedOn = std::this_thread::get_id();
    });
  }

  void Hold() {
    std::lock_guard<std::mutex> lock(m_);
    held_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_);
    held_ = false;
    cv_.notify_all();
  }
  // Every call takes this long: a busy front end.
  void Slow(milliseconds perCall) {
    std::lock_guard<std::mutex> lock(m_);
    perCall_ = perCall;
  }
  // Waits until a call is blocked in the host.
  bool WaitBlocked() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, kPatience, [this] { return blocked_ > 0; });
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(m_);
    return texts_;
  }
  // Waits until the host has had `count` calls.
  bool WaitCalls(std::size_t count) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, kPatience, [&] { return texts_.size() >= count; });
  }
  // Waits until `text` has come after the first `from` calls; its place.
  std::size_t WaitText(const std::string& text, std::size_t from = 0) {
    std::unique_lock<std::mutex> lock(m_);
    std::size_t at = std::string::npos;
    cv_.wait_for(lock, kPatience, [&] {
      for (std::size_t i = from; i < texts_.size(); ++i)
        if (texts_[i] == text) return (at = i), true;
      return false;
    });
    return at;
  }

  std::thread::id preparedOn, releasedOn;

 private:
  friend class GatedObject;
  bool Call(const std::string& method, const std::string& arg, std::string* result) {
    std::unique_lock<std::mutex> lock(m_);
    ++blocked_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return !held_; });
    if (perCall_.count() > 0) {
      lock.unlock();
      std::this_thread::sleep_for(perCall_);
      lock.lock();
    }
    --blocked_;
    texts_.push_back(method + ":" + arg);
    cv_.notify_all();
    if (method == "Execute" && arg == "LOAD;fonecall.skin") screen_ = "fonecall.skin";
    if (method == "Execute" && arg == "EXIT") screen_ = "main.skin";
    if (result) *result = screen_;
    return true;
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  milliseconds perCall_{0};
  int blocked_ = 0;
  std::string screen_ = "main.skin";
  std::vector<std::string> texts_;
};

class GatedObject : public HostObject {
 public:
  explicit GatedObject(GatedHost& host) : host_(host) {}
  bool Call(const std::string& method, const std::u16string& arg,
            std::u16string* result) override {
    std::string text;
    const bool ok = host_.Call(method, Utf16ToCp1251(arg), result ? &text : nullptr);
    if (result) *result = Cp1251ToUtf16(text);
    return ok;
  }

 private:
  GatedHost& host_;
};

std::unique_ptr<HostObject> GatedHost::Create(const std::string&) {
  return std::make_unique<GatedObject>(*this);
}

THostUpdate Update(PhoneState state, std::int32_t signal, const std::string& status) {
  THostUpdate u;
  u.snapshot.state = state;
  u.snapshot.signal = signal;
  u.snapshot.battery = 80;
  u.snapshot.statusText = status;
  u.updateHost = true;
  return u;
}

THostUpdate Ring(std::int32_t signal) {
  THostUpdate u = Update(kStateRinging, signal, "ring");
  u.snapshot.numberForm = "89990000000";
  u.snapshot.callerName = "Office";
  u.openCallScreen = true;
  u.showCaller = true;
  return u;
}

std::vector<std::string> UpdateTexts(std::int32_t signal, const std::string& status) {
  return {"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@" + std::to_string(signal) + "@80@",
          "Execute:SETIND;!PHONE;ON", "Execute:SETLABEL;CUSTOMFONESTATUS;" + status,
          "GetInfo:DVSCREEN"};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<std::string> kLastTexts = {
    "GetInfo:DVSCREEN",  // the call screen looked for
    "Execute:SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@", "Execute:SETIND;!PHONE;OFF",
    "Execute:SETLABEL;CUSTOMFONESTATUS;gone", "GetInfo:DVSCREEN"};

class HostThreadTest : public ::testing::Test {
 protected:
  // The host's calls once `t` has sent everything posted so far, `count`
  // calls at least: a ready update posted then (of a state other than the
  // last) queues behind whatever is still pending, so the calls before its
  // own are all the others'. Waiting for `count` first keeps it from
  // pushing the oldest pending update out.
  std::vector<std::string> Flushed(THostThread& t, std::size_t count) {
    if (!host.WaitCalls(count)) return host.Texts();
    const std::size_t before = host.Texts().size();
    t.Post(Update(kStateReady, 99, "flushed"));
    const std::size_t at = host.WaitText("Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@99@80@", before);
    EXPECT_NE(at, std::string::npos) << "the flush never reached the host";
    const std::vector<std::string> texts = host.Texts();
    return std::vector<std::string>(texts.begin(),
                                    texts.begin() + std::min(at, texts.size()));
  }

  std::unique_ptr<AnsiCodec> ansi = fakes::FakePlatform().ansi;
  GatedHost host;
};

TEST_F(HostThreadTest, NewerSnapshotsReplaceThePendingOneButNotAcrossAChange) {
  THostThread t(&host, *ansi, true);
  host.Hold();
  t.Post(Update(kStateReady, 1, "ready"));
  ASSERT_TRUE(host.WaitBlocked());
  // While the host is busy: two of the same state, then a ring and a tick
  // of the ring without its call screen.
  t.Post(Update(kStateReady, 2, "ready"));
  t.Post(Update(kStateReady, 3, "ready"));
  t.Post(Ring(4));
  THostUpdate tick = Ring(5);
  tick.openCallScreen = tick.showCaller = false;
  t.Post(tick);
  host.Release();

  const std::vector<std::string> want =
      Join({UpdateTexts(1, "ready"),
            // The last update before the ring, with its latest values.
            UpdateTexts(3, "ready"),
            // The ring keeps its call screen; the values are the latest.
            {"Execute:SETLABEL;CUSTOMNUMBER;89990000000", "Execute:SETLABEL;CUSTOMCALLER;Office",
             "GetInfo:DVSCREEN", "Execute:LOAD;fonecall.skin", "Execute:PAUSE",
             "Execute:SETLABEL;CUSTOMNUMBER;89990000000", "Execute:SETLABEL;CUSTOMCALLER;Office"},
            UpdateTexts(5, "ring")});
  EXPECT_EQ(Flushed(t, want.size()), want);
}

TEST_F(HostThreadTest, AHungHostGetsTheLastTwoChangesWhenItAnswersAgain) {
  THostThread t(&host, *ansi, true);
  host.Hold();
  t.Post(Update(kStateReady, 1, "ready"));
  ASSERT_TRUE(host.WaitBlocked());
  // An hour of a flapping link while the host hangs: nothing piles up.
  for (int i = 0; i < 1000; ++i) {
    t.Post(Update(kStateNoLink, 0, "gone"));
    t.Post(Update(kStateReadingContacts, 2, "contacts"));
    t.Post(Update(kStateReady, 3, "ready"));
  }
  t.Post(Update(kStateConnected, 7, "call"));
  host.Release();

  const std::vector<std::string> want =
      Join({UpdateTexts(1, "ready"), UpdateTexts(3, "ready"), UpdateTexts(7, "call")});
  EXPECT_EQ(Flushed(t, want.size()), want);
}

TEST_F(HostThreadTest, ShutdownIsAbandonedWhenTheHostHangs) {
  THostThread t(&host, *ansi, true);
  host.Hold();
  t.Post(Update(kStateReady, 1, "ready"));
  ASSERT_TRUE(host.WaitBlocked());

  EXPECT_FALSE(t.Finish(Update(kStateNoLink, 0, "gone"), 50, 10000));
  // After the end: dropped. Were they queued, the second would push the
  // shutdown's update out of the queue.
  t.Post(Update(kStateReady, 9, "late"));
  t.Post(Update(kStateConnected, 9, "later"));
  EXPECT_FALSE(t.Finish(Update(kStateNoLink, 0, "again"), 0, 0));

  // A host that answers again still gets the shutdown, and nothing after:
  // the call under way, the shutdown's leaving of the call screen and its
  // update; nothing else is accepted any more.
  host.Release();
  const std::vector<std::string> want = {
      "Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@1@80@", "GetInfo:DVSCREEN",
      "Execute:SETLABEL;CUSTOMTELMARIX;OFF@OFF@20@100@", "Execute:SETIND;!PHONE;OFF",
      "Execute:SETLABEL;CUSTOMFONESTATUS;gone", "GetInfo:DVSCREEN"};
  ASSERT_TRUE(host.WaitCalls(want.size()));
  EXPECT_EQ(host.Texts(), want);
}

TEST_F(HostThreadTest, ShutdownWaitsForAHostThatAnswers) {
  {
    THostThread t(&host, *ansi, true);
    t.Post(Update(kStateReady, 1, "ready"));
    EXPECT_TRUE(t.Finish(Update(kStateNoLink, 0, "gone"), 10000, 10000));
    const auto texts = host.Texts();
    ASSERT_GE(texts.size(), kLastTexts.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - kLastTexts.size(), texts.end()), kLastTexts);
  }
  // The connection's preparation lived on the host thread, start to end.
  EXPECT_NE(host.preparedOn, std::thread::id());
  EXPECT_NE(host.preparedOn, std::this_thread::get_id());
  EXPECT_EQ(host.releasedOn, host.preparedOn);
}

// The shutdown drops what waits and cuts short what is under way: the
// last update is the last one the host gets, nothing stale after or
// before it.
TEST_F(HostThreadTest, ShutdownSendsOnlyTheLastUpdate) {
  THostThread t(&host, *ansi, true);
  host.Hold();
  t.Post(Update(kStateReady, 1, "ready"));
  ASSERT_TRUE(host.WaitBlocked());
  t.Post(Update(kStateReady, 2, "ready"));
  std::thread release([this] {
    std::this_thread::sleep_for(milliseconds(50));
    host.Release();
  });
  EXPECT_TRUE(t.Finish(Update(kStateNoLink, 0, "gone"), 5000, 10000));
  release.join();
  EXPECT_EQ(host.Texts(), Join({{"Execute:SETLABEL;CUSTOMTELMARIX;ON@OFF@1@80@"}, kLastTexts}));
}

// A host that takes its time but answers keeps the shutdown waiting until
// the last update is through; only a host that stops answering is left.
TEST_F(HostThreadTest, ShutdownWaitsWhileTheHostKeepsAnswering) {
  THostThread t(&host, *ansi, true);
  host.Slow(milliseconds(60));
  t.Post(Update(kStateReady, 1, "ready"));
  // Five calls of 60 ms each, none of them 250 ms apart.
  EXPECT_TRUE(t.Finish(Update(kStateNoLink, 0, "gone"), 250, 10000));
  const auto texts = host.Texts();
  ASSERT_GE(texts.size(), kLastTexts.size());
  EXPECT_EQ(std::vector<std::string>(texts.end() - kLastTexts.size(), texts.end()), kLastTexts);
}

TEST_F(HostThreadTest, TheWindowNeverWaitsForAHungHost) {
  fakes::FakePlatform fp;
  fp.exePath = "/nonexistent/car/ZEPT.exe";  // configuration in memory
  Platform p = fp.Get();
  p.host = &host;
  {
    TZEPT_Form form(p, /*startThread=*/false);
    form.FHostThread = std::make_unique<THostThread>(&host, *fp.ansi, true);
    host.Hold();
    form.TimerTimer();
    ASSERT_TRUE(host.WaitBlocked());

    // Ticks, a ring, a command from the host: all go on.
    form.FState = kStateRinging;
    form.FNumber = "+79990000000";
    form.FChanged = true;
    form.TimerTimer();
    form.TimerTimer();
    const char answer[] = "ANSWER";
    form.WMCopyData(answer, 6, [] {});
    EXPECT_EQ(form.FCommand, kCommandAnswer);
    form.Shutdown();  // the bounded wait, then on
    EXPECT_TRUE(form.IsShutDown());
    host.Release();
    // The shutdown's update reaches it last, whole.
    const std::size_t off = host.WaitText("Execute:SETIND;!PHONE;OFF");
    ASSERT_NE(off, std::string::npos);
    ASSERT_TRUE(host.WaitCalls(off + 3));
  }
  const auto texts = host.Texts();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts.back(), "GetInfo:DVSCREEN");
  EXPECT_EQ(texts[texts.size() - 3], "Execute:SETIND;!PHONE;OFF");
}

}  // namespace
}  // namespace zept
