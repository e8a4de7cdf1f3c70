#include "app/win32/Win32MainThread.h"

#include <chrono>
#include <utility>

namespace zept::win32 {

Win32MainThread::Win32MainThread(Post post)
    : mainThreadId_(GetCurrentThreadId()), post_(std::move(post)) {
  if (!post_)
    post_ = [](HWND window, UINT message) { return PostMessageA(window, message, 0, 0) != FALSE; };
}

void Win32MainThread::Attach(HWND window, UINT wakeMessage) {
  std::lock_guard<std::mutex> lock(m_);
  window_ = window;
  wakeMessage_ = wakeMessage;
  if (!queue_.empty()) Wake();  // a refused one: the waiting worker posts again
}

bool Win32MainThread::Wake() { return window_ && post_(window_, wakeMessage_); }

bool Win32MainThread::Synchronize(const std::function<void()>& fn) {
  if (GetCurrentThreadId() == mainThreadId_) {
    if (Closed()) return false;
    fn();
    return true;
  }
  Request req{&fn};
  std::unique_lock<std::mutex> lock(m_);
  if (closed_) return false;
  queue_.push_back(&req);
  // Any program can fill the window's message queue: a refused wake-up is
  // posted again, the call stays queued, and the window's timer runs it
  // should the queue stay full.
  bool woken = Wake();
  const auto done = [&] { return req.done; };
  while (!done()) {
    if (woken) {
      cv_.wait(lock, done);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(kRepostMs), done)) {
      woken = Wake();
    }
  }
  return req.ran;
}

void Win32MainThread::RunPending() {
  for (;;) {
    Request* req;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (closed_ || queue_.empty()) return;
      req = queue_.front();
      queue_.pop_front();
    }
    auto finish = [&] {
      std::lock_guard<std::mutex> lock(m_);
      req->ran = true;
      req->done = true;
      cv_.notify_all();
    };
    try {
      (*req->fn)();
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }
}

void Win32MainThread::Close() {
  std::lock_guard<std::mutex> lock(m_);
  closed_ = true;
  for (Request* req : queue_) req->done = true;  // ran stays false
  queue_.clear();
  cv_.notify_all();
}

bool Win32MainThread::Closed() const {
  std::lock_guard<std::mutex> lock(m_);
  return closed_;
}

}  // namespace zept::win32
