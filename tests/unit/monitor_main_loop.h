// A main thread for tests of the real worker: Synchronize queues the call
// and waits; the test's own thread runs queued calls in PumpUntil, as a
// window's message loop would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/Platform.h"

namespace zept::testing {

class QueuedMainThread : public MainThread {
 public:
  bool Synchronize(const std::function<void()>& fn) override {
    std::unique_lock<std::mutex> lock(m_);
    if (closed_) return false;
    Job job{&fn};
    queue_.push_back(&job);
    cv_.notify_all();
    cv_.wait(lock, [&job] { return job.done || job.refused; });
    return job.done;
  }

  // Runs queued calls until `until` holds (checked before each call) or the
  // time is up; gives `until`'s last value. `afterEach` runs after every call.
  bool PumpUntil(const std::function<bool()>& until, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(m_);
    while (!until()) {
      if (!cv_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return until();
      Job* job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      (*job->fn)();
      ++ran;
      if (afterEach) afterEach();
      lock.lock();
      job->done = true;
      cv_.notify_all();
    }
    return true;
  }

  // Runs calls for the whole of `limit`; gives how many ran.
  int PumpFor(std::chrono::milliseconds limit) {
    const int before = ran;
    PumpUntil([] { return false; }, limit);
    return ran - before;
  }

  // The window is going: waiting and later calls are refused.
  void Close() {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
    for (Job* job : queue_) job->refused = true;
    queue_.clear();
    cv_.notify_all();
  }

  std::function<void()> afterEach;  // main thread only
  int ran = 0;                      // main thread only

 private:
  struct Job {
    const std::function<void()>* fn;
    bool done = false;
    bool refused = false;
  };
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job*> queue_;
  bool closed_ = false;
};

}  // namespace zept::testing
