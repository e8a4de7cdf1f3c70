// TThread::Synchronize for the window thread: a worker's call is queued, the
// window is woken with a posted message and runs it between messages while
// the worker waits.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/Platform.h"

namespace zept::win32 {

class Win32MainThread : public MainThread {
 public:
  // The constructing thread is the main thread.
  Win32MainThread();

  // Calls queued before the window exists wait for it.
  void Attach(HWND window, UINT wakeMessage);

  // Worker side. On the main thread itself the function runs at once.
  bool Synchronize(const std::function<void()>& fn) override;

  // Main-thread side: runs the queued calls, in order. An exception from a
  // call still releases its worker, then propagates to the window's handler.
  void RunPending();

  // No call runs after this: waiting workers and later callers get false.
  void Close();
  bool Closed() const;

 private:
  struct Request {
    const std::function<void()>* fn;
    bool done = false;
    bool ran = false;
  };

  DWORD mainThreadId_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Request*> queue_;
  HWND window_ = nullptr;
  UINT wakeMessage_ = 0;
  bool closed_ = false;
};

}  // namespace zept::win32
