#include "host/HostThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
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

}  // namespace

void SendUpdate(const THostBridge& bridge, const THostUpdate& u) {
  if (u.leaveCallScreen) bridge.LeaveCallScreen();
  if (u.closeCallScreen) bridge.CloseCallScreen();
  if (u.openCallScreen) bridge.OpenCallScreen(u.snapshot);
  if (u.showCaller) bridge.ShowCaller(u.snapshot);
  if (u.updateHost) bridge.UpdateHost(u.snapshot);
}

struct THostThread::Shared {
  Shared(HostConnector* c, AnsiCodec& ansi) : connector(c), bridge(c, ansi) {}

  HostConnector* connector;
  THostBridge bridge;
  std::mutex m;
  std::condition_variable work;  // pending updates or stop, for the thread
  std::condition_variable idle;  // nothing sent or pending, for waiters
  std::deque<THostUpdate> pending;
  bool busy = false;
  bool stop = false;
  bool finished = false;
  // The window starts without a link.
  PhoneState lastState = kStateNoLink;

  bool Idle() const { return !busy && pending.empty(); }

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

bool THostThread::Finish(THostUpdate update, std::uint32_t waitMs) {
  update.leaveCallScreen = true;
  if (!worker_.joinable()) {
    if (s_->finished) return false;
    s_->finished = true;
    s_->Mark(update);
    SendUpdate(s_->bridge, update);
    return true;
  }
  std::unique_lock<std::mutex> lock(s_->m);
  if (s_->finished) return false;
  s_->finished = true;
  s_->Mark(update);
  s_->Enqueue(std::move(update));
  return s_->idle.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [this] { return s_->Idle(); });
}

bool THostThread::WaitIdle(std::uint32_t waitMs) {
  if (!worker_.joinable()) return true;
  std::unique_lock<std::mutex> lock(s_->m);
  return s_->idle.wait_for(lock, std::chrono::milliseconds(waitMs),
                           [this] { return s_->Idle(); });
}

}  // namespace zept
