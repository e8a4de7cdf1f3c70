#include "host/HostThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace zept {

namespace {

// How long the destructor lets a call in progress finish before it leaves
// the thread to itself.
constexpr std::chrono::milliseconds kJoinPatience{1000};

// A newer update takes the place of the pending one only while the state
// stays the same; opening and closing the call screen keep their order.
bool Mergeable(const THostUpdate& pending, const THostUpdate& newer) {
  return pending.snapshot.state == newer.snapshot.state &&
         !(pending.openCallScreen && newer.closeCallScreen) &&
         !(pending.closeCallScreen && newer.openCallScreen);
}

void Merge(THostUpdate& pending, THostUpdate&& newer) {
  pending.snapshot = std::move(newer.snapshot);
  pending.leaveCallScreen |= newer.leaveCallScreen;
  pending.closeCallScreen |= newer.closeCallScreen;
  pending.openCallScreen |= newer.openCallScreen;
  pending.showCaller |= newer.showCaller;
  pending.updateHost |= newer.updateHost;
}

// The host as the host thread sees it: every call that returns counts as
// the host answering, and once the shutdown has begun the update under way
// makes no further call (its operation ends as after a failed call).
class WatchedConnector : public HostConnector {
 public:
  WatchedConnector(HostConnector* inner, std::function<void()> answered,
                   const std::atomic<bool>& abandon)
      : inner_(inner), answered_(std::move(answered)), abandon_(abandon) {}

  bool FindWindowByCaption(const std::string& caption) override {
    return !abandon_.load() && inner_->FindWindowByCaption(caption);
  }
  std::unique_ptr<HostObject> Create(const std::string& progId) override;
  std::shared_ptr<void> PrepareThread() override { return inner_->PrepareThread(); }

 private:
  class Object : public HostObject {
   public:
    Object(std::unique_ptr<HostObject> inner, WatchedConnector& c)
        : inner_(std::move(inner)), c_(c) {}
    bool Call(const std::string& method, const std::u16string& arg,
              std::u16string* result) override {
      if (c_.abandon_.load()) return false;
      const bool ok = inner_->Call(method, arg, result);
      c_.answered_();
      return ok;
    }

   private:
    std::unique_ptr<HostObject> inner_;
    WatchedConnector& c_;
  };

  HostConnector* inner_;
  std::function<void()> answered_;
  const std::atomic<bool>& abandon_;
};

std::unique_ptr<HostObject> WatchedConnector::Create(const std::string& progId) {
  if (abandon_.load()) return nullptr;
  std::unique_ptr<HostObject> object = inner_->Create(progId);
  answered_();
  if (!object) return nullptr;
  return std::make_unique<Object>(std::move(object), *this);
}

}  // namespace

void SendUpdate(const THostBridge& bridge, const THostUpdate& u) {
  if (u.leaveCallScreen) bridge.LeaveCallScreen();
  if (u.closeCallScreen) bridge.CloseCallScreen();
  if (u.openCallScreen) bridge.OpenCallScreen(u.snapshot);
  if (u.showCaller) bridge.ShowCaller(u.snapshot);
  if (u.updateHost) bridge.UpdateHost(u.snapshot);
}

struct THostThread::Shared {
  Shared(HostConnector* c, AnsiCodec& ansi)
      : watched(c, [this] { Answered(); }, abandon),
        connector(c ? &watched : nullptr),
        bridge(connector, ansi) {}

  std::atomic<bool> abandon{false};  // the shutdown: the update under way stops
  WatchedConnector watched;
  HostConnector* connector;
  THostBridge bridge;
  std::mutex m;
  std::condition_variable work;  // pending updates or stop, for the thread
  std::condition_variable idle;  // nothing sent or pending, for waiters
  std::deque<THostUpdate> pending;
  bool busy = false;
  bool stop = false;
  bool finished = false;
  std::uint64_t answers = 0;  // host calls that returned, for the shutdown's wait
  // The window starts without a link.
  PhoneState lastState = kStateNoLink;

  bool Idle() const { return !busy && pending.empty(); }

  void Answered() {
    std::lock_guard<std::mutex> lock(m);
    ++answers;
    idle.notify_all();
  }

  // Under the lock.
  void Mark(THostUpdate& u) {
    if (u.snapshot.state == kStateNoLink && lastState != kStateNoLink) u.leaveCallScreen = true;
    lastState = u.snapshot.state;
  }

  // Under the lock.
  void Enqueue(THostUpdate&& u) {
    if (!pending.empty() && Mergeable(pending.back(), u)) {
      Merge(pending.back(), std::move(u));
      return;
    }
    while (pending.size() > 1) pending.pop_front();
    pending.push_back(std::move(u));
    work.notify_one();
  }

  void Run() {
    // Destroyed last, on this thread, after the lock is given up.
    std::shared_ptr<void> prepared = connector ? connector->PrepareThread() : nullptr;
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      work.wait(lock, [this] { return stop || !pending.empty(); });
      if (stop) break;
      THostUpdate u = std::move(pending.front());
      pending.pop_front();
      // After the shutdown began only its own update is left to take.
      abandon.store(false);
      busy = true;
      lock.unlock();
      SendUpdate(bridge, u);
      lock.lock();
      busy = false;
      if (Idle()) idle.notify_all();
    }
    idle.notify_all();
  }
};

THostThread::THostThread(HostConnector* connector, AnsiCodec& ansi, bool threaded)
    : s_(std::make_shared<Shared>(connector, ansi)) {
  if (threaded) worker_ = std::thread([s = s_] { s->Run(); });
}

THostThread::~THostThread() {
  if (!worker_.joinable()) return;
  bool stuck;
  {
    std::unique_lock<std::mutex> lock(s_->m);
    s_->stop = true;
    s_->work.notify_all();
    stuck = !s_->idle.wait_for(lock, kJoinPatience, [this] { return !s_->busy; });
  }
  // A thread in a call that never returns keeps the shared state alive and
  // ends when the call does, or with the process.
  if (stuck)
    worker_.detach();
  else
    worker_.join();
}

void THostThread::Post(THostUpdate update) {
  if (!worker_.joinable()) {
    if (s_->finished) return;
    s_->Mark(update);
    SendUpdate(s_->bridge, update);
    return;
  }
  std::lock_guard<std::mutex> lock(s_->m);
  if (s_->finished) return;
  s_->Mark(update);
  s_->Enqueue(std::move(update));
}

bool THostThread::Finish(THostUpdate update, std::uint32_t stallMs, std::uint32_t limitMs) {
  update.leaveCallScreen = true;
  if (!worker_.joinable()) {
    if (s_->finished) return false;
    s_->finished = true;
    s_->Mark(update);
    SendUpdate(s_->bridge, update);
    return true;
  }
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(s_->m);
  if (s_->finished) return false;
  s_->finished = true;
  // Whatever waits is stale now, and so is the rest of the update under way.
  s_->pending.clear();
  if (s_->busy) s_->abandon.store(true);
  s_->Mark(update);
  s_->pending.push_back(std::move(update));
  s_->work.notify_one();
  const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(limitMs);
  std::uint64_t seen = s_->answers;
  Clock::time_point stall = Clock::now() + std::chrono::milliseconds(stallMs);
  for (;;) {
    if (s_->Idle()) return true;
    const Clock::time_point now = Clock::now();
    if (s_->answers != seen) {
      seen = s_->answers;
      stall = now + std::chrono::milliseconds(stallMs);
    }
    if (now >= limit || now >= stall) return false;
    s_->idle.wait_until(lock, std::min(limit, stall));
  }
}

}  // namespace zept
