#include "app/win32/Win32MainThread.h"

namespace zept::win32 {

Win32MainThread::Win32MainThread() : mainThreadId_(GetCurrentThreadId()) {}

void Win32MainThread::Attach(HWND window, UINT wakeMessage) {
  std::lock_guard<std::mutex> lock(m_);
  window_ = window;
  wakeMessage_ = wakeMessage;
  if (!queue_.empty()) PostMessageA(window_, wakeMessage_, 0, 0);
}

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
  if (window_) PostMessageA(window_, wakeMessage_, 0, 0);
  cv_.wait(lock, [&] { return req.done; });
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
